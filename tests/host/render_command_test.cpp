// `sonavel render` and `sonavel info` as a user meets them: arguments refused
// with the reason, the output opened only once the track has loaded, a WAV
// stream on standard output, failed writes, and a stop by signal that leaves a
// valid file.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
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
using program_run::scratch;
using program_run::write_file;
using RunResult = program_run::ProgramRun;

// arguments go through the shell (quote what needs it).
RunResult render(const std::string &arguments) {
    return program_run::run(SONAVEL_PROGRAM, arguments);
}

const std::string &demo_song() {
    static const std::string song = [] {
        std::string path = scratch("demo.ahx");
        std::string command = SONAVEL_TEST_RUN + std::string(AHX_DEMO_SONG_TOOL) + " " + path;
        if (system(command.c_str()) != 0) path.clear();
        return path;
    }();
    return song;
}

uint32_t le32(const std::string &bytes, size_t at) {
    return (uint32_t)(unsigned char)bytes[at] | (uint32_t)(unsigned char)bytes[at + 1] << 8 |
           (uint32_t)(unsigned char)bytes[at + 2] << 16 |
           (uint32_t)(unsigned char)bytes[at + 3] << 24;
}

const char kUsage[] = "usage: sonavel render";

// info prints what each codec tells of a track, the stream lines that come
// with the first decoded frame included.
TEST(InfoCommand, PrintsEachKindsHeaderLines) {
    struct Case {
        const char *track;
        const char *says;
    };
    const Case cases[] = {
        {"Sonavel - arpeggio.mp3", "128 kb/s audio MPEG layer III stream at 44100Hz"},
        {"Sonavel - chords.ogg", "OGG Vorbis audio stream at 44100Hz"},
        {"Sonavel - Sunny Loop.ahx", "playing: Sonavel - Sunny Loop"},
        {"Sonavel - tracker.mod", "Module Type : Protracker"},
        {"sonavel-chip-demo.ym", "Name.....: Sonavel Chip Demo"},
    };
    for (const Case &c : cases) {
        std::string track = std::string(SONAVEL_DEMO_MUSIC) + "/" + c.track;
        RunResult run = render("info '" + track + "'");
        EXPECT_EQ(run.status, 0) << c.track << ": " << run.errors;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.track << " printed:\n" << run.out;
    }
}

TEST(RenderCommand, RefusedArgumentsSayWhy) {
    ASSERT_FALSE(demo_song().empty());
    std::string song = demo_song();
    std::string folder = scratch("");
    struct Case {
        std::string arguments;
        int status;
        std::string says;
    };
    const std::string seconds = "--seconds takes a number from 0 to 86400, not '";
    const std::string blocks = "--blocks takes a whole number from 0 to 3720938, not '";
    const Case cases[] = {
        {"render " + song + " --seconds nan", 2, seconds + "nan'"},
        {"render " + song + " --seconds inf", 2, seconds + "inf'"},
        {"render " + song + " --seconds 1e400", 2, seconds + "1e400'"},  // overflows
        {"render " + song + " --seconds 86401", 2, seconds + "86401'"},
        {"render " + song + " --seconds -1", 2, seconds + "-1'"},
        {"render " + song + " --seconds 3x", 2, seconds + "3x'"},
        {"render " + song + " --seconds ''", 2, seconds + "'"},
        {"render " + song + " --blocks -2", 2, blocks + "-2'"},
        {"render " + song + " --blocks 9x", 2, blocks + "9x'"},
        {"render " + song + " --blocks ''", 2, blocks + "'"},
        {"render " + song + " --blocks 3720939", 2, blocks + "3720939'"},
        {"render " + song + " --blocks 99999999999999999999", 2, blocks + "99999999999999999999'"},
        {"render " + song + " --blocks", 2, "--blocks needs a value"},
        {"render " + song + " --seconds 1 --blocks 2", 2, "give --seconds or --blocks, not both"},
        {"render " + song + " -o out.mp3", 2, "-o takes a file ending in .wav or .raw"},
        {"render " + song + " --loud", 2, "unknown option '--loud' for render"},
        {"render " + song + " " + song, 2, "render takes one file"},
        {"info " + song + " --blocks 3", 2, "unknown option '--blocks' for info"},
        {"render", 2, "render needs a file"},
        {"info " + scratch("missing.mod"), 1, scratch("missing.mod") + ": no such file"},
        {"render " + scratch("missing.mod"), 1, scratch("missing.mod") + ": no such file"},
        {"info " + folder, 1, folder + ": is a folder"},
        {"render " + folder + " -o " + scratch("folder.wav"), 1, folder + ": is a folder"},
    };
    for (const Case &c : cases) {
        RunResult result = render(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments << ": " << result.errors;
        EXPECT_NE(result.errors.find("sonavel: " + c.says), std::string::npos)
            << c.arguments << ": " << result.errors;
        EXPECT_EQ(result.errors.find(kUsage) != std::string::npos, c.status == 2) << c.arguments;
    }
    EXPECT_FALSE(std::filesystem::exists(scratch("folder.wav")));
}

// A track that is missing or does not load, or an output that is the track
// itself, leaves an existing output file as it was.
TEST(RenderCommand, OutputIsOpenedOnlyOnceTheTrackHasLoaded) {
    std::string broken = scratch("broken.mod"), song = scratch("song.mod");
    write_file(broken, std::string(2000, 'M'));
    write_file(song, std::string(2000, 'S'));
    std::string alias = scratch("alias.wav");  // the same file as song.mod
    ASSERT_EQ(link(song.c_str(), alias.c_str()), 0);
    std::string kept = scratch("kept.wav");
    struct Case {
        std::string arguments;
        std::string says;
    };
    const Case cases[] = {
        {"render " + broken + " -o " + kept, "cannot load " + broken},
        {"render " + scratch("none.mod") + " -o " + kept, "no such file"},
        {"render " + song + " -o " + alias, alias + " is the file being rendered"},
    };
    for (const Case &c : cases) {
        write_file(kept, "keep me");
        RunResult result = render(c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments << ": " << result.errors;
        EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
        EXPECT_EQ(read_file(kept), "keep me") << c.arguments;
        EXPECT_EQ(read_file(song), std::string(2000, 'S')) << c.arguments;
    }
    RunResult named = render("render " + song + " -o " + song);
    EXPECT_EQ(named.status, 2) << named.errors;
    EXPECT_EQ(read_file(song), std::string(2000, 'S'));
}

// The same blocks three ways: a WAV file with its sizes, a raw file, and a WAV
// stream on standard output whose lengths say "unknown" (the codec's text then
// goes to stderr, ended by a newline before the summary).
TEST(RenderCommand, WavFileRawFileAndStreamHoldTheSameBlocks) {
    ASSERT_FALSE(demo_song().empty());
    const std::string blocks = " --blocks 20";
    RunResult file = render("render " + demo_song() + blocks + " -o " + scratch("song.wav"));
    ASSERT_EQ(file.status, 0) << file.errors;
    RunResult raw = render("render " + demo_song() + blocks + " -o " + scratch("song.RAW"));
    ASSERT_EQ(raw.status, 0) << raw.errors;
    RunResult stream = render("render " + demo_song() + blocks + " -o -");
    ASSERT_EQ(stream.status, 0) << stream.errors;

    std::string wav = read_file(scratch("song.wav"));
    const uint32_t data = 20 * 1024 * 4;
    ASSERT_EQ(wav.size(), 44u + data);
    EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(le32(wav, 4), 36 + data);
    EXPECT_EQ(le32(wav, 40), data);
    EXPECT_EQ(wav.substr(44), read_file(scratch("song.RAW")));
    ASSERT_EQ(stream.out.size(), wav.size());
    EXPECT_EQ(le32(stream.out, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32(stream.out, 40), 0xFFFFFFFFu);
    EXPECT_EQ(stream.out.compare(8, 32, wav, 8, 32), 0);  // the format fields
    EXPECT_EQ(stream.out.substr(44), wav.substr(44));
    EXPECT_NE(wav.substr(44), std::string(data, '\0')) << "the song is heard";
    // The codec's text: on stdout for a file, on stderr for a stream, its last
    // line ended before the summary either way.
    ASSERT_FALSE(file.out.empty());
    EXPECT_EQ(file.out.back(), '\n');
    EXPECT_EQ(stream.errors, file.out + file.errors);
}

TEST(RenderCommand, FailedWriteGivesTheReason) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    ASSERT_FALSE(demo_song().empty());
    RunResult device = render("render " + demo_song() + " -o /dev/full");
    EXPECT_EQ(device.status, 1);
    EXPECT_NE(device.errors.find("sonavel: cannot write /dev/full: No space left on device\n"),
              std::string::npos)
        << device.errors;
    RunResult redirected = render("render " + demo_song() + " -o - >/dev/full");
    EXPECT_EQ(redirected.status, 1);
    EXPECT_NE(redirected.errors.find("sonavel: cannot write standard output: No space left"),
              std::string::npos)
        << redirected.errors;
}

// Ctrl-C or SIGTERM during a long render: it stops at the next block and the
// file's header covers exactly the blocks written.
TEST(RenderCommand, SignalStopsAtTheNextBlockLeavingAValidWav) {
    ASSERT_FALSE(demo_song().empty());
    for (int number : {SIGINT, SIGTERM}) {
        std::string out = scratch("stopped.wav");
        std::string errors = scratch("stopped.txt");
        unlink(out.c_str());
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!freopen(errors.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout))
                _exit(99);
            // exec: the signal reaches the program itself, under its emulator if any.
            std::string command = "exec " SONAVEL_TEST_RUN SONAVEL_PROGRAM " render " +
                                  demo_song() + " --seconds 86400 -o " + out;
            execl("/bin/sh", "sh", "-c", command.c_str(), (char *)nullptr);
            _exit(98);
        }
        // Until the render has written past its first buffer.
        struct stat info = {};
        for (int waited = 0;
             waited < 1000 && (stat(out.c_str(), &info) != 0 || info.st_size < 200000); waited++)
            usleep(10000);
        kill(child, number);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + number);
        std::string wav = read_file(out);
        ASSERT_GT(wav.size(), 44u);
        EXPECT_EQ((wav.size() - 44) % 4096, 0u);
        EXPECT_EQ(le32(wav, 4), wav.size() - 8);
        EXPECT_EQ(le32(wav, 40), wav.size() - 44);
        EXPECT_NE(
            read_file(errors).find(number == SIGINT ? "stopped by Ctrl-C" : "stopped by SIGTERM"),
            std::string::npos)
            << read_file(errors);
    }
}

TEST(RenderCommand, UntilEndStopsAtTheEndOrAtTheLengthGiven) {
    ASSERT_FALSE(demo_song().empty());
    struct Case {
        const char *arguments;
        const char *report;
    };
    const Case cases[] = {
        {"--until-end", "blocks rendered, track ended"},
        {"--seconds 0.5 --until-end", "22 blocks rendered\n"},  // the song is longer
        {"--until-end --blocks 5", "5 blocks rendered\n"},
    };
    for (const Case &c : cases) {
        RunResult result = render("render " + demo_song() + " " + c.arguments);
        EXPECT_EQ(result.status, 0) << c.arguments << ": " << result.errors;
        EXPECT_NE(result.errors.find(c.report), std::string::npos)
            << c.arguments << ": " << result.errors;
    }
}

}  // namespace
