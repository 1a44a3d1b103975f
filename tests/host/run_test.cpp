// Whole runs of the host program, headless on the virtual clock: script
// errors, identical captures on every run, the roads out, a crash on the main
// thread. The probe is a small stand-in system (probe_system.cpp).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace {

using program_run::read_file;
using program_run::run;
using program_run::scratch;
using program_run::write_file;
using RunResult = program_run::ProgramRun;

RunResult run_probe(const std::string &script_text, const std::string &name,
                    const std::string &extra = "") {
    std::string script = scratch(name + ".script");
    write_file(script, script_text);
    return run(HOST_PROBE, "--ui headless --clock virtual --audio wav:" + scratch(name + ".wav") +
                               " --script " + script + " " + extra);
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string trimmed(std::string line) {
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// Sound frames in the capture (after its 44-byte header).
long captured_frames(const std::string &name) {
    std::string wav = read_file(scratch(name + ".wav"));
    return wav.size() < 44 ? -1 : (long)(wav.size() - 44) / 4;
}

// Blocks of 1024 frames that reach vblank v at 59.94 Hz, rounded up.
long blocks_for_vblank(long vblank) {
    long frames = (vblank * 4410000 + 5993) / 5994;
    return (frames + 1023) / 1024;
}

// The capture writes only what it may: a .wav name, outside the music folder,
// over nothing but a WAV; a refused capture leaves the file as it was and
// nothing runs.
TEST(WavCapture, RefusesNamesItMustNotWrite) {
    std::string music = scratch("capture-music");
    std::filesystem::create_directories(music);
    write_file(music + "/track.mod", "a track");
    write_file(scratch("notes.wav"), "my own notes, not a WAV at all");
    write_file(scratch("old.wav"), std::string("RIFF\x24\x00\x00\x00WAVEfmt old capture", 27));
    struct Case {
        std::string file;
        std::string says;
    } cases[] = {
        {scratch("capture.raw"), "the capture's name must end in .wav"},
        {music + "/new.wav", "lies in the music folder"},
        {music + "/../capture-music/track.wav", "lies in the music folder"},
        {scratch("notes.wav"), "is not a WAV; it is left as it is"},
    };
    for (const Case &c : cases) {
        RunResult result =
            run(HOST_PROBE, "--ui headless --clock virtual --max-vblanks 5 --music " + music +
                                " --audio 'wav:" + c.file + "'");
        EXPECT_EQ(result.status, 2) << c.file;
        EXPECT_NE(result.errors.find(c.says), std::string::npos) << c.file << ": " << result.errors;
    }
    EXPECT_EQ(read_file(music + "/track.mod"), "a track");
    EXPECT_FALSE(std::filesystem::exists(music + "/new.wav"));
    EXPECT_EQ(read_file(scratch("notes.wav")), "my own notes, not a WAV at all");
    // An earlier capture is a WAV: it is written again.
    RunResult again = run(HOST_PROBE, "--ui headless --clock virtual --max-vblanks 5 --music " +
                                          music + " --audio wav:" + scratch("old.wav"));
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(read_file(scratch("old.wav")).compare(0, 4, "RIFF"), 0);
}

// A capture whose writes fail says so (a full disk: /dev/full).
TEST(WavCapture, FailedWritesAreReported) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    std::string link = scratch("full.wav");
    std::filesystem::remove(link);
    std::filesystem::create_symlink("/dev/full", link);
    RunResult result =
        run(HOST_PROBE, "--ui headless --clock virtual --max-vblanks 30 --audio wav:" + link);
    EXPECT_NE(result.errors.find("cannot write the capture " + link), std::string::npos)
        << result.errors;
}

TEST(Script, MalformedLineStopsTheRunWithItsLineNumber) {
    struct Case {
        const char *line;
        const char *message;
    };
    const Case cases[] = {
        {"x press CROSS", "expected a vblank number"},
        {"-4 press CROSS", "expected a vblank number"},
        {"12", "missing command"},
        {"12 press", "needs at least one button"},
        {"12 press CROSS JUMP", "unknown button 'JUMP'"},
        {"12 remote PLAY", "unknown remote key 'PLAY'"},
        {"12 screen shot.bmp", "ending in .txt or .png"},
        {"12 home now", "takes nothing after it"},
        {"12 dance", "unknown command 'dance'"},
    };
    std::string script = scratch("bad.script");
    for (const Case &c : cases) {
        write_file(script,
                   std::string("# a comment\n\n1 press CROSS   # held\n") + c.line + "\n9 quit\n");
        RunResult result =
            run(SONAVEL_PROGRAM, "--ui headless --clock virtual --audio null --script " + script);
        EXPECT_EQ(result.status, 2) << c.line;
        EXPECT_NE(result.errors.find(script + ":4: "), std::string::npos) << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    }
    RunResult missing = run(SONAVEL_PROGRAM, "--ui headless --script " + scratch("no-such.script"));
    EXPECT_EQ(missing.status, 2);
    RunResult folder = run(SONAVEL_PROGRAM,
                           "--ui headless --clock virtual --audio null "
                           "--max-vblanks 5 --script " +
                               scratch(""));
    EXPECT_EQ(folder.status, 2) << "a folder is no script";
    EXPECT_NE(folder.errors.find("cannot read script"), std::string::npos) << folder.errors;
    RunResult option = run(SONAVEL_PROGRAM, "--ui sideways");
    EXPECT_EQ(option.status, 2);
    EXPECT_NE(option.errors.find("--ui"), std::string::npos);
}

// --ms0 names the memory stick: a folder without PSP/MUSIC in it lists
// nothing, so the player warns once and names --music, which takes such a
// folder as it is.
TEST(Options, Ms0WithoutAMusicFolderWarnsAndSuggestsMusic) {
    std::string bare = scratch("bare"), stick = scratch("stick");
    std::filesystem::create_directories(bare);
    std::filesystem::create_directories(stick + "/PSP/MUSIC");
    struct Case {
        std::string options;
        int status;
        std::string errors;
    };
    const std::string warning = "sonavel: warning: " + bare +
                                " holds no PSP/MUSIC folder, so no track is listed; to play the "
                                "music in it, use --music " +
                                bare + "\n";
    const Case cases[] = {
        {"--ms0 " + bare, 0, warning},
        {"--ms0 " + stick, 0, ""},
        {"--music " + bare, 0, ""},
        {"--ms0 " + stick + " --music " + bare, 2, "sonavel: give --ms0 or --music, not both\n"},
        {"--music " + scratch("none"), 2,
         "sonavel: --music " + scratch("none") + ": not a folder\n"},
    };
    for (const Case &c : cases) {
        RunResult result = run(SONAVEL_PROGRAM,
                               "--ui headless --clock virtual --audio null "
                               "--max-vblanks 2 " +
                                   c.options);
        EXPECT_EQ(result.status, c.status) << c.options;
        EXPECT_EQ(result.errors, c.errors) << c.options;
    }
}

TEST(VirtualClock, SameScriptGivesIdenticalCapturesAndTheGridShowsWhatWasPrinted) {
    std::string captures[2][3];
    for (int i = 0; i < 2; i++) {
        std::string name = "same" + std::to_string(i);
        std::string script =
            "3 press CROSS\n6 release CROSS\n6 remote PLAYPAUSE\n8 remote\n"
            "20 screen " +
            scratch(name + ".txt") + "\n21 screen " + scratch(name + ".png") + "\n40 quit\n";
        RunResult result = run_probe(script, name);
        ASSERT_EQ(result.status, 0) << result.errors;
        captures[i][0] = read_file(scratch(name + ".txt"));
        captures[i][1] = read_file(scratch(name + ".png"));
        captures[i][2] = read_file(scratch(name + ".wav"));
    }
    for (int kind = 0; kind < 3; kind++) {
        EXPECT_FALSE(captures[0][kind].empty()) << kind;
        EXPECT_TRUE(captures[0][kind] == captures[1][kind]) << "capture " << kind << " differs";
    }
    std::vector<std::string> grid = lines_of(captures[0][0]);
    ASSERT_EQ(grid.size(), 34u);
    for (const std::string &line : grid) EXPECT_EQ(line.size(), 68u);
    // Each event shows at exactly the vblank the script gave it.
    EXPECT_EQ(trimmed(grid[0]), "Sonavel probe: argc 1");
    EXPECT_EQ(trimmed(grid[1]), "vblank 3 buttons 00004000");
    EXPECT_EQ(trimmed(grid[2]), "vblank 6 buttons 00000000");
    EXPECT_EQ(trimmed(grid[3]), "vblank 6 remote 00000001");
    EXPECT_EQ(trimmed(grid[4]), "vblank 8 remote 00000000");
    EXPECT_EQ(grid[30].compare(0, 12, "audio block "), 0) << grid[30];

    // The capture runs to the block that reached vblank 40, and holds channel
    // 0's signal at unity (the other channels are silent).
    EXPECT_EQ(captured_frames("same0"), blocks_for_vblank(40) * 1024);
    const std::string &wav = captures[0][2];
    ASSERT_GT(wav.size(), 44u + 2 * 4096);
    auto sample = [&](long frame, int side) {
        size_t at = 44 + frame * 4 + side * 2;
        return (int16_t)((unsigned char)wav[at] | (unsigned char)wav[at + 1] << 8);
    };
    for (long frame : {0L, 1L, 63L, 64L, 1023L, 1024L, 1100L}) {
        int expected = (int)(frame / 1024) * 64 + (int)(frame % 1024) % 64;
        EXPECT_EQ(sample(frame, 0), expected) << frame;
        EXPECT_EQ(sample(frame, 1), -expected) << frame;
    }
}

// The remote's volume keys step the console's output level (the capture
// carries it, the system never sees it): down from full to 15 of 30, where the
// gain is 15 * 15 / 900; on down to mute and no further; with the HOLD switch
// on a key does nothing; one step up from mute is the quietest level.
TEST(VirtualClock, RemoteVolumeKeysStepTheCapturedLevel) {
    std::string script;
    int vblank = 2;
    auto press = [&](const char *keys, int times) {
        for (int i = 0; i < times; i++, vblank += 2)
            script += std::to_string(vblank) + " remote " + keys + "\n" +
                      std::to_string(vblank + 1) + " remote\n";
    };
    press("VOLDOWN", 15);
    int at_half = vblank + 4;
    vblank += 8;
    press("VOLDOWN", 20);
    int at_mute = vblank + 4;
    vblank += 8;
    script += std::to_string(vblank) + " remote HOLD\n" + std::to_string(vblank + 2) +
              " remote HOLD VOLUP\n" + std::to_string(vblank + 4) + " remote HOLD\n";
    vblank += 6;
    int at_hold = vblank + 4;
    vblank += 8;
    script += std::to_string(vblank) + " remote\n";
    vblank += 2;
    press("VOLUP", 1);
    int at_lowest = vblank + 4;
    script += std::to_string(at_lowest + 8) + " quit\n";
    RunResult result = run_probe(script, "volume");
    ASSERT_EQ(result.status, 0) << result.errors;
    std::string wav = read_file(scratch("volume.wav"));

    struct Check {
        long block;
        int32_t gain;  // in 1/65536
    };
    // A whole block after the one a vblank falls in: the level is set by then.
    auto after = [](int event) { return blocks_for_vblank(event) + 1; };
    const Check checks[] = {{0, 65536},
                            {after(at_half), 15 * 15 * 65536 / 900},
                            {after(at_mute), 0},
                            {after(at_hold), 0},
                            {after(at_lowest), 65536 / 900}};
    for (const Check &check : checks) {
        long first = check.block * 1024;
        for (long frame = first; frame < first + 1024; frame += 37) {
            size_t at = 44 + (size_t)frame * 4;
            ASSERT_LT(at + 4, wav.size()) << check.block;
            int16_t left = (int16_t)((unsigned char)wav[at] | (unsigned char)wav[at + 1] << 8);
            int16_t right = (int16_t)((unsigned char)wav[at + 2] | (unsigned char)wav[at + 3] << 8);
            int signal = (int)(frame / 1024) * 64 + (int)(frame % 64);
            int expected = (int)((int64_t)signal * check.gain / 65536);
            EXPECT_EQ(left, expected) << "block " << check.block << " frame " << frame;
            EXPECT_EQ(right, -expected) << "block " << check.block << " frame " << frame;
        }
    }
}

// Without a device the player says so once, before any front end could take
// the terminal, and the sound library's own complaints stay off the screen.
TEST(RealClock, NoSoundDeviceIsReportedOnceAndTheLibrarysLinesStayQuiet) {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("AUDIODEV", "no-such-device", 1);
    RunResult result = run(HOST_PROBE, "--ui headless --max-vblanks 5");
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("AUDIODEV");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors,
              "sonavel: no audio device could be opened; playing silently — --audio wav:FILE "
              "captures the sound\n");
}

TEST(VirtualClock, EveryRoadOutEndsAtItsVblank) {
    struct Case {
        const char *name;
        const char *script;
        const char *options;
        long blocks;
    };
    const Case cases[] = {
        // The exit callback runs on its thread and ends the run at once.
        {"home", "10 home\n", "", blocks_for_vblank(10)},
        {"limit", "", "--max-vblanks 30", blocks_for_vblank(30)},
        {"quit", "25 quit\n", "", blocks_for_vblank(25)},
        // SELECT: the probe stops its audio service, then exits.
        {"select", "5 press SELECT\n", "", blocks_for_vblank(5)},
    };
    for (const Case &c : cases) {
        RunResult result = run_probe(c.script, c.name, c.options);
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.errors;
        EXPECT_EQ(captured_frames(c.name), c.blocks * 1024) << c.name;
    }
}

TEST(VirtualClock, CrashOnTheMainThreadLeavesTheDumpAndSoundGoesOn) {
    std::string screen = scratch("crash.txt");
    RunResult result = run_probe("10 press CIRCLE\n30 screen " + screen + "\n60 quit\n", "crash");
    ASSERT_EQ(result.status, 0) << result.errors;
    std::vector<std::string> grid = lines_of(read_file(screen));
    ASSERT_EQ(grid.size(), 34u);
    EXPECT_EQ(trimmed(grid[1]), "vblank 10 buttons 00002000");
    EXPECT_EQ(trimmed(grid[18]), "probe crashed");
    EXPECT_EQ(trimmed(grid[19]), "Exception - TLB store");
    EXPECT_EQ(trimmed(grid[23]), "BadVAddr  - 00000010");
    // With the main thread gone, vblanks follow the sound to the end of the script.
    EXPECT_EQ(captured_frames("crash"), blocks_for_vblank(60) * 1024);
}

}  // namespace
