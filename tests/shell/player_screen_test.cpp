// The player screen through the headless player and the test codec: layout,
// the calling order, buttons, remote keys, auto-advance and the ways out.
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "player_harness.h"

namespace {

using Lines = std::vector<std::string>;

// Calls of the log that are not loads' paths, e.g. {"A init 0", "A load", ...}.
Lines call_names(const PlayerRig &rig) {
    Lines names;
    for (std::string call : rig.calls()) {
        if (call.compare(2, 4, "load") == 0) call = call.substr(0, 6);
        names.push_back(call);
    }
    return names;
}

TEST(PlayerScreen, ShowsLoadLinesPositionModeAndHelp) {
    PlayerRig rig;
    rig.add_track("a.tst");
    ASSERT_EQ(rig.run("5 press CROSS\n20 screen player.txt\n", 22), 0) << rig.stderr_text();
    Lines screen = rig.screen("player.txt");
    ASSERT_EQ(screen.size(), 34u);
    EXPECT_EQ(screen[0].substr(0, 58), "Sonavel v0.87 by Tavren & Moslin" + std::string(26, ' '));
    EXPECT_EQ(screen[0].substr(58, 1), "T") << "position text at column 58";
    EXPECT_EQ(screen[1], std::string(58, ' ') + "ADVANCE");
    EXPECT_EQ(screen[2], "loading media File : a.tst");
    EXPECT_EQ(screen[3], "test codec: ms0:/PSP/MUSIC/a.tst");
    for (int row = 4; row < 26; row++) EXPECT_EQ(screen[row], "") << "row " << row;
    EXPECT_EQ(screen[26], "Playing");
    EXPECT_EQ(screen[32], "X = Pause/Resume.  START = Tune Select.  SELECT = Exit.");
}

// A shorter position text after a longer one leaves nothing of the longer.
TEST(PlayerScreen, ShorterPositionTextLeavesNothingBehind) {
    PlayerRig rig;
    rig.add_track("a.tst", "wide_time_calls 5");
    ASSERT_EQ(rig.run("2 press CROSS\n12 screen player.txt\n", 14), 0) << rig.stderr_text();
    Lines screen = rig.screen("player.txt");
    ASSERT_EQ(screen.size(), 34u);
    EXPECT_EQ(screen[0].substr(58), "01:00:03");
}

TEST(PlayerScreen, CodecWithoutPositionOrEndIsStillPlayed) {
    PlayerRig rig;
    rig.add_track("b.tsb", "end_after_polls 1");
    ASSERT_EQ(rig.run("5 press CROSS\n7 release CROSS\n20 screen player.txt\n30 press START\n", 34),
              0)
        << rig.stderr_text();
    EXPECT_EQ(rig.screen("player.txt").at(0), "Sonavel v0.87 by Tavren & Moslin");
    EXPECT_EQ(call_names(rig), (Lines{"B init 0", "B load", "B play", "B stop", "B end"}));
}

// Button and remote combinations pressed on the player screen of track 1 of
// three; what the codec was told, and which track followed.
struct PressCase {
    const char *name;
    const char *events;  // script lines after the player screen opened at vblank 20
    Lines calls;         // test codec calls after "A play" of the first track
    bool program_left;
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const PressCase &c, std::ostream *out) {
    *out << c.name;
}

class PlayerPresses : public ::testing::TestWithParam<PressCase> {};

TEST_P(PlayerPresses, ActInTableOrder) {
    const PressCase &c = GetParam();
    PlayerRig rig;
    for (const char *name : {"n0.tst", "n1.tst", "n2.tst"}) rig.add_track(name);
    std::string script = "5 press DOWN\n7 release DOWN\n10 press CROSS\n12 release CROSS\n" +
                         std::string(c.events) + "90 screen late.txt\n";
    ASSERT_EQ(rig.run(script, 92), 0) << rig.stderr_text();
    Lines calls = call_names(rig);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Lines(calls.begin(), calls.begin() + 3), (Lines{"A init 0", "A load", "A play"}));
    EXPECT_EQ(Lines(calls.begin() + 3, calls.end()), c.calls);
    EXPECT_EQ(rig.screen("late.txt").empty(), c.program_left);
}

const Lines kNextTrack = {"A stop", "A end", "A init 0", "A load", "A play"};

INSTANTIATE_TEST_SUITE_P(
    Table, PlayerPresses,
    ::testing::Values(
        PressCase{"StartWithRGoesToTheNextTrack", "30 press START R\n", kNextTrack, false},
        PressCase{"LWithRGoesToTheNextTrack", "30 press L R\n", kNextTrack, false},
        PressCase{"StartWithSelectLeavesTheProgram",
                  "30 press START SELECT\n",
                  {"A stop", "A end"},
                  true},
        PressCase{"StartReturnsToTheMenu", "30 press START\n", {"A stop", "A end"}, false},
        PressCase{"CircleStopsAndCrossThenPauses",
                  "30 press CIRCLE\n32 release CIRCLE\n34 press CROSS\n36 release CROSS\n",
                  {"A stop", "A pause"},
                  false},
        PressCase{"ReleasingOneOfTwoActsForTheOther",
                  "30 press CROSS CIRCLE\n34 release CIRCLE\n",
                  {"A stop", "A pause", "A pause"},
                  false},
        PressCase{"RemotePlayPausePauses", "30 remote PLAYPAUSE\n32 remote\n", {"A pause"}, false},
        PressCase{"RemoteBackGoesToThePreviousTrack",
                  "30 remote BACK\n32 remote\n",
                  {"A stop", "A end", "A init 0", "A load", "A play"},
                  false},
        PressCase{"RemoteKeysUnderHoldDoNothing",
                  "30 remote HOLD\n32 remote HOLD PLAYPAUSE\n34 remote HOLD\n36 remote\n",
                  {},
                  false},
        PressCase{"RemoteKeyStillDownWhenHoldEndsActs",
                  "30 remote HOLD\n32 remote HOLD FORWARD\n40 remote FORWARD\n", kNextTrack,
                  false}),
    [](const ::testing::TestParamInfo<PressCase> &case_info) { return case_info.param.name; });

TEST(PlayerScreen, CrossStillHeldFromTheMenuDoesNotPause) {
    PlayerRig rig;
    rig.add_track("a.tst");
    ASSERT_EQ(rig.run("5 press CROSS\n40 screen player.txt\n", 42), 0) << rig.stderr_text();
    EXPECT_EQ(call_names(rig), (Lines{"A init 0", "A load", "A play"}));
}

TEST(PlayerScreen, PreviousAndNextStepsLandOnTheRightTracks) {
    PlayerRig rig;
    for (const char *name : {"n0.tst", "n1.tst", "n2.tst"}) rig.add_track(name);
    std::string script =
        "5 press CROSS\n7 release CROSS\n"  // n0
        "12 press L\n14 release L\n"        // n0 again
        "18 press R\n20 release R\n"        // n1
        "24 press R\n26 release R\n"        // n2
        "30 press R\n32 release R\n"        // n0
        "36 remote FORWARD\n38 remote\n";   // n1
    ASSERT_EQ(rig.run(script, 42), 0) << rig.stderr_text();
    EXPECT_EQ(rig.loads(), (Lines{"n0.tst", "n0.tst", "n1.tst", "n2.tst", "n0.tst", "n1.tst"}));
}

TEST(PlayerScreen, FailedLoadReturnsToTheMenuWithNothingElseCalled) {
    PlayerRig rig;
    rig.add_track("a.tst", "fail");
    rig.add_track("b.tst");
    ASSERT_EQ(rig.run("5 press CROSS\n7 release CROSS\n30 screen menu.txt\n", 32), 0)
        << rig.stderr_text();
    EXPECT_EQ(call_names(rig), (Lines{"A init 0", "A load"}));
    // Back on the selection screen, still on the failed track, in ADVANCE mode.
    Lines screen = rig.screen("menu.txt");
    ASSERT_GE(screen.size(), 9u);
    EXPECT_EQ(screen[6], "Select media to play:");
    EXPECT_EQ(shown_cursor(screen), 0);
}

TEST(PlayerScreen, AdvancePlaysThroughTheListEndlessly) {
    PlayerRig rig;
    for (const char *name : {"n0.tst", "n1.tst", "n2.tst"})
        rig.add_track(name, "end_after_polls 3");
    ASSERT_EQ(rig.run("5 press CROSS\n7 release CROSS\n", 50), 0) << rig.stderr_text();
    Lines loads = rig.loads();
    ASSERT_GE(loads.size(), 5u);
    EXPECT_EQ(Lines(loads.begin(), loads.begin() + 5),
              (Lines{"n0.tst", "n1.tst", "n2.tst", "n0.tst", "n1.tst"}));
    Lines calls = call_names(rig);
    EXPECT_EQ(Lines(calls.begin(), calls.begin() + 8),
              (Lines{"A init 0", "A load", "A play", "A at_end 1", "A stop", "A end", "A init 0",
                     "A load"}));
}

TEST(PlayerScreen, LoopModeNeverAsksForTheEnd) {
    PlayerRig rig;
    rig.add_track("n0.tst", "end_after_polls 1");
    std::string script = "5 press TRIANGLE\n7 release TRIANGLE\n10 press CROSS\n12 release CROSS\n";
    ASSERT_EQ(rig.run(script, 40), 0) << rig.stderr_text();
    EXPECT_EQ(call_names(rig), (Lines{"A init 0", "A load", "A play"}));
}

TEST(PlayerScreen, TriangleOnThePlayerScreenStartsAdvancing) {
    PlayerRig rig;
    rig.add_track("n0.tst", "end_after_polls 1");
    rig.add_track("n1.tst");
    std::string script =
        "5 press TRIANGLE\n7 release TRIANGLE\n10 press CROSS\n12 release CROSS\n"
        "20 screen loop.txt\n22 press TRIANGLE\n";
    ASSERT_EQ(rig.run(script, 30), 0) << rig.stderr_text();
    EXPECT_EQ(rig.screen("loop.txt").at(1), std::string(58, ' ') + " LOOP");
    EXPECT_EQ(rig.loads(), (Lines{"n0.tst", "n1.tst"}));
}

// The end handled as R alone while R is still held from entering the track:
// the replaced word equals the held one, so nothing acts, not even releasing
// R, while the end goes on; the remote still works.
TEST(PlayerScreen, EndWhileREntersHeldWaitsForTheRemote) {
    PlayerRig rig;
    rig.add_track("n0.tst");
    rig.add_track("n1.tst", "end_after_polls 3");
    rig.add_track("n2.tst");
    std::string script =
        "5 press CROSS\n7 release CROSS\n"
        "10 press R\n"  // to n1, with R held on entry
        "30 release R\n"
        "32 press CIRCLE\n"
        "40 remote FORWARD\n";
    ASSERT_EQ(rig.run(script, 50), 0) << rig.stderr_text();
    EXPECT_EQ(rig.loads(), (Lines{"n0.tst", "n1.tst", "n2.tst"}));
    Lines calls = call_names(rig);
    // Between n1's play and the remote's step: only the end reports.
    auto n1_play = std::find(calls.begin() + 3, calls.end(), "A play");
    ASSERT_NE(n1_play, calls.end());
    auto n1_stop = std::find(n1_play, calls.end(), "A stop");
    ASSERT_NE(n1_stop, calls.end());
    for (auto call = n1_play + 1; call != n1_stop; ++call) EXPECT_EQ(*call, "A at_end 1");
}

TEST(PlayerScreen, ATrackEndingWhileAnotherButtonIsHeldStillAdvances) {
    PlayerRig rig;
    rig.add_track("n0.tst", "end_after_polls 10");
    rig.add_track("n1.tst");
    ASSERT_EQ(rig.run("5 press CROSS\n7 release CROSS\n12 press SQUARE\n", 40), 0)
        << rig.stderr_text();
    EXPECT_EQ(rig.loads(), (Lines{"n0.tst", "n1.tst"}));
}

// A track whose folder and name joined would not fit the player's path block
// is not listed, so the first entry is one that plays.
TEST(PlayerScreen, OnlyTracksThatCanBePlayedAreListed) {
    PlayerRig rig;
    rig.add_track(std::string(186, 'a') + ".tst");  // 190 bytes: 205 with the root
    rig.add_track(std::string(180, 'f') + "/a-rather-long-name.tst");
    rig.add_track("short.tst");
    std::string script = "5 press CROSS\n7 release CROSS\n20 screen player.txt\n";
    ASSERT_EQ(rig.run(script, 22), 0) << rig.stderr_text();
    EXPECT_EQ(rig.loads(), (Lines{"short.tst"}));
    EXPECT_EQ(rig.screen("player.txt").at(2), "loading media File : short.tst");
}

TEST(PlayerScreen, ExitRequestDuringPlaybackEndsWithoutStopOrEnd) {
    PlayerRig rig;
    rig.add_track("a.tst");
    ASSERT_EQ(rig.run("5 press CROSS\n7 release CROSS\n20 home\n40 screen late.txt\n", 60), 0)
        << rig.stderr_text();
    EXPECT_EQ(call_names(rig), (Lines{"A init 0", "A load", "A play"}));
    EXPECT_TRUE(rig.screen("late.txt").empty());
}

// Without the audio service the list, the menu and the player screen work
// as usual, auto-advance included, and SELECT still leaves.
TEST(PlayerScreen, EverythingButSoundWorksWhenTheAudioServiceCannotStart) {
    PlayerRig rig;
    rig.add_track("no-audio");
    rig.add_track("n0.tst", "end_after_polls 3");
    rig.add_track("n1.tst");
    std::string script =
        "5 screen menu.txt\n"
        "10 press CROSS\n12 release CROSS\n"
        "30 screen player.txt\n"
        "32 press SELECT\n"
        "40 screen late.txt\n";
    ASSERT_EQ(rig.run(script, 50), 0) << rig.stderr_text();
    Lines menu = rig.screen("menu.txt");
    ASSERT_GE(menu.size(), 11u);
    EXPECT_EQ(menu[8], "-> 00 - n0.tst");
    EXPECT_EQ(menu[9], "   01 - n1.tst");
    EXPECT_EQ(rig.loads(), (Lines{"n0.tst", "n1.tst"}));
    EXPECT_EQ(rig.screen("player.txt").at(2), "loading media File : n1.tst");
    EXPECT_EQ(call_names(rig).back(), "A end");
    EXPECT_TRUE(rig.screen("late.txt").empty());
}

// The left samples of a 16-bit stereo WAV capture, header skipped.
std::vector<int16_t> left_samples(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> left;
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4)
        left.push_back((int16_t)((uint8_t)bytes[at] | (uint8_t)bytes[at + 1] << 8));
    return left;
}

// The crash screen waits for a vblank after its dump; a codec printing from
// the audio thread meanwhile must neither stall the run nor be lost.
TEST(CrashScreen, AudioThreadPrintsGoOnAfterAMainThreadFault) {
    PlayerRig rig;
    rig.add_track("a.tst", "crash_after_polls 5 print_from_fill");
    std::string script = "5 press CROSS\n7 release CROSS\n60 screen crash.txt\n70 quit\n";
    ASSERT_EQ(rig.run(script, 100, "null"), 0) << rig.stderr_text();
    Lines screen = rig.screen("crash.txt");
    ASSERT_EQ(screen.size(), 34u);
    EXPECT_EQ(screen[16], "fill");
    EXPECT_EQ(screen[18], "I regret to inform you your psp has just crashed");
}

// A fault inside the fill callback ends the audio thread mid-block. The main
// thread goes on without sound: START, L and SELECT each act, and rebinding
// the channel never waits for the block that will not finish.
TEST(CrashScreen, CrashInsideFillLeavesListTracksAndSelectWorking) {
    PlayerRig rig;
    rig.add_track("n0.tst", "crash_in_fill 3");
    rig.add_track("n1.tst");
    rig.add_track("n2.tst");
    std::string capture = rig.file("sound.wav");
    std::vector<std::string> lines;
    tap(lines, 5, "CROSS");
    lines.push_back("30 screen crash.txt");
    tap(lines, 32, "START");
    lines.push_back("40 screen list.txt");
    tap(lines, 44, "DOWN");
    tap(lines, 48, "CROSS");
    tap(lines, 60, "L");
    lines.push_back("70 screen player.txt");
    tap(lines, 80, "SELECT");
    lines.push_back("100 screen late.txt");
    ASSERT_EQ(rig.run(script_lines(lines), 150, "wav:" + capture), 0) << rig.stderr_text();
    EXPECT_EQ(rig.screen("crash.txt").at(18), "I regret to inform you your psp has just crashed");
    EXPECT_EQ(rig.screen("list.txt").at(6), "Select media to play:");
    EXPECT_EQ(rig.screen("player.txt").at(2), "loading media File : n0.tst");
    EXPECT_TRUE(rig.screen("late.txt").empty()) << "SELECT did not end the run";
    EXPECT_EQ(rig.loads(), (Lines{"n0.tst", "n1.tst", "n0.tst"}));
    Lines track = {"A init 0", "A load", "A play", "A stop", "A end"};
    Lines expected;
    for (int i = 0; i < 3; i++) expected.insert(expected.end(), track.begin(), track.end());
    EXPECT_EQ(call_names(rig), expected);
    // Two blocks sounded before the faulting one; nothing sounds afterwards.
    std::vector<int16_t> left = left_samples(capture);
    ASSERT_GT(left.size(), 44100u);
    EXPECT_EQ(std::count(left.begin(), left.end(), 0x1000), 2 * 1024);
}

// A fault on the main thread while a track sounds: the dump is laid over the
// player screen from row 18, the sound goes on, and HOME still ends the run.
TEST(CrashScreen, MainThreadFaultShowsTheDumpWhileSoundGoesOn) {
    PlayerRig rig;
    rig.add_track("a.tst", "crash_after_polls 5");
    std::string capture = rig.file("sound.wav");
    std::string script =
        "5 press CROSS\n7 release CROSS\n"
        "60 screen crash.txt\n"
        "60 screen crash.png\n"
        "80 home\n"
        "90 screen late.txt\n";
    ASSERT_EQ(rig.run(script, 100, "wav:" + capture), 0) << rig.stderr_text();
    Lines screen = rig.screen("crash.txt");
    ASSERT_EQ(screen.size(), 34u);
    EXPECT_EQ(screen[2], "loading media File : a.tst");
    EXPECT_EQ(screen[3], "test codec: ms0:/PSP/MUSIC/a.tst");
    for (int row = 4; row < 18; row++) EXPECT_EQ(screen[row], "") << "row " << row;
    EXPECT_EQ(screen[18], "I regret to inform you your psp has just crashed");
    EXPECT_EQ(screen[19], "Exception Details:");
    EXPECT_EQ(screen[20].compare(0, 12, "Exception - "), 0) << screen[20];
    EXPECT_EQ(screen[32].compare(0, 3, "gp:"), 0) << screen[32];
    EXPECT_EQ(screen[33], "");
    // White on blue from row 18 to the bottom; the rows above keep black.
    std::vector<uint32_t> pixels = screen_pixels(rig.file("crash.png"));
    ASSERT_EQ(pixels.size(), 480u * 272u);
    auto cell_colours = [&](int column, int row) {
        std::set<uint32_t> colours;
        for (int y = row * 8; y < row * 8 + 8; y++)
            for (int x = column * 7; x < column * 7 + 7; x++) colours.insert(pixels[y * 480 + x]);
        return colours;
    };
    const uint32_t blue = 0x0000FF, white = 0xFFFFFF, black = 0;
    EXPECT_EQ(cell_colours(0, 18), (std::set<uint32_t>{blue, white})) << "the I of the first line";
    EXPECT_EQ(cell_colours(67, 25), std::set<uint32_t>{blue});
    EXPECT_EQ(cell_colours(0, 33), std::set<uint32_t>{blue});
    EXPECT_EQ(cell_colours(67, 17), std::set<uint32_t>{black});
    EXPECT_TRUE(rig.screen("late.txt").empty()) << "HOME did not end the run";
    // Sound up to the exit request: the last second before it still sounds.
    std::vector<int16_t> left = left_samples(capture);
    ASSERT_GT(left.size(), 44100u);
    EXPECT_EQ(left[left.size() - 2000], 0x1000);
    EXPECT_EQ(left[44100], 0x1000);
}

}  // namespace
