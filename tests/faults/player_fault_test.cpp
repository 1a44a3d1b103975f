// The real program, headless on the virtual clock, with a service failing:
// what the screens show, what is heard, and that it leaves cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "fault_test.h"
#include "player_harness.h"
#include "support/samples.h"

namespace {

using Lines = std::vector<std::string>;

constexpr double kVblankHz = 59.94;
constexpr double kSampleRate = 44100;

// Copies a fixture onto the rig's memory stick as PSP/MUSIC/name.
void put_track(const PlayerRig &rig, const std::string &fixture, const std::string &name) {
    std::ofstream(rig.file("ms0/PSP/MUSIC/" + name), std::ios::binary) << fault_read_file(fixture);
}

// The first screen row holding text, or -1.
int row_with(const Lines &screen, const std::string &text) {
    for (size_t row = 0; row < screen.size(); row++)
        if (screen[row].find(text) != std::string::npos) return (int)row;
    return -1;
}

// The capture's stereo samples, header skipped.
std::vector<int16_t> captured(const std::string &wav) {
    std::string bytes = fault_read_file(wav);
    std::vector<int16_t> samples;
    for (size_t at = 44; at + 2 <= bytes.size(); at += 2)
        samples.push_back((int16_t)((uint8_t)bytes[at] | (uint8_t)bytes[at + 1] << 8));
    return samples;
}

// Whether the capture is silent from vblank `from` to vblank `to`.
bool silent_between(const std::vector<int16_t> &samples, int from, int to) {
    size_t first = (size_t)(from / kVblankHz * kSampleRate) * 2;
    size_t last = std::min(samples.size(), (size_t)(to / kVblankHz * kSampleRate) * 2);
    return first < last && fixtures::is_silent(samples, first, last);
}

class PlayerFault : public FaultTest {
  protected:
    PlayerRig rig{SONAVEL_PLAYER};
};

// A bad spot in the middle of a streamed track ends it there: ADVANCE moves
// on to the next track where the track would otherwise still play.
TEST_F(PlayerFault, StreamedTrackWithABadSpotEndsThereAndTheNextOnePlays) {
    put_track(rig, files.ogg, "a.ogg");
    put_track(rig, files.ym, "b.ym");
    std::string script =
        "5 press CROSS\n7 release CROSS\n"
        "1300 screen before.txt\n"
        "1500 screen after.txt\n";
    ASSERT_EQ(rig.run(script, 1510, "wav:" + rig.file("out.wav"), "--fault 'read:a.ogg@40%-60%'"),
              0)
        << rig.stderr_text();
    Lines before = rig.screen("before.txt"), after = rig.screen("after.txt");
    ASSERT_GE(before.size(), 3u);
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(before[2], "loading media File : a.ogg");
    EXPECT_NE(before[0].find("00:00:2"), std::string::npos) << before[0];
    EXPECT_EQ(after[2], "loading media File : b.ym");
    EXPECT_FALSE(silent_between(captured(rig.file("out.wav")), 100, 1300));
}

// The medium failing mid-stream in LOOP mode: the rewind cannot read either,
// so the track says so and stays silent until the user leaves.
TEST_F(PlayerFault, StreamThatStopsReadingFallsSilentInLoopModeAndLeavesCleanly) {
    put_track(rig, files.ogg, "a.ogg");
    put_track(rig, files.ym, "b.ym");
    std::string script =
        "5 press CROSS\n7 release CROSS\n"
        "20 press TRIANGLE\n22 release TRIANGLE\n"
        "1000 screen silent.txt\n"
        "1010 press SELECT\n"
        "1030 screen gone.txt\n";
    ASSERT_EQ(rig.run(script, 1100, "wav:" + rig.file("out.wav"), "--fault 'read-stop:a.ogg@50%'"),
              0)
        << rig.stderr_text();
    Lines silent = rig.screen("silent.txt");
    ASSERT_GE(silent.size(), 3u);
    EXPECT_EQ(silent[2], "loading media File : a.ogg");
    EXPECT_GE(row_with(silent, "LOOP"), 0);
    EXPECT_GE(row_with(silent, "Could not seek to start of file"), 0);
    std::vector<int16_t> sound = captured(rig.file("out.wav"));
    EXPECT_FALSE(silent_between(sound, 100, 500));
    EXPECT_TRUE(silent_between(sound, 750, 1000));
    EXPECT_TRUE(rig.screen("gone.txt").empty()) << "SELECT did not leave";
}

// The selection screen's track rows ("-> 00 - name", "   01 - name").
Lines track_rows(const Lines &screen) {
    Lines rows;
    for (const std::string &row : screen)
        if (row.size() > 8 && row.compare(5, 3, " - ") == 0) rows.push_back(row.substr(8));
    return rows;
}

// A folder that cannot be opened adds nothing, its sub-folders included; the
// scan lists the rest.
TEST_F(PlayerFault, FolderThatCannotBeOpenedIsSkipped) {
    for (const char *track : {"a/1.ym", "bad/2.ym", "bad/deeper/3.ym", "c/4.ym", "5.ym"})
        rig.add_track(track);
    ASSERT_EQ(rig.run("5 screen menu.txt\n", 6, "null", "--fault 'folder:/bad'"), 0)
        << rig.stderr_text();
    EXPECT_EQ(track_rows(rig.screen("menu.txt")), (Lines{"1.ym", "4.ym", "5.ym"}));
}

// The music folder itself: an empty list, where RIGHT and CROSS do nothing
// and SELECT still leaves.
TEST_F(PlayerFault, MusicFolderThatCannotBeOpenedGivesAnEmptyList) {
    rig.add_track("1.ym");
    std::string script =
        "5 press RIGHT\n7 release RIGHT\n9 press CROSS\n11 release CROSS\n"
        "20 screen menu.txt\n22 press SELECT\n40 screen gone.txt\n";
    ASSERT_EQ(rig.run(script, 60, "null", "--fault 'folder:PSP/MUSIC/'"), 0) << rig.stderr_text();
    Lines menu = rig.screen("menu.txt");
    EXPECT_GE(row_with(menu, "Select media to play:"), 0);
    EXPECT_TRUE(track_rows(menu).empty());
    EXPECT_TRUE(rig.screen("gone.txt").empty()) << "SELECT did not leave";
}

class NoAudioChannels : public PlayerFault, public ::testing::WithParamInterface<const char *> {};

// Without audio channels (none at all, or only the first two of the four the
// service needs) the program runs silent: the list, the player screen with
// the track's lines, and SELECT all work. Nothing asks the codec for sound,
// so its position stays at the start.
TEST_P(NoAudioChannels, TheProgramRunsSilent) {
    put_track(rig, files.ym, "a.ym");
    rig.add_track("b.ym");
    std::string script =
        "5 press CROSS\n7 release CROSS\n"
        "150 screen player.txt\n152 press SELECT\n170 screen gone.txt\n";
    ASSERT_EQ(
        rig.run(script, 200, "wav:" + rig.file("out.wav"), std::string("--fault ") + GetParam()), 0)
        << rig.stderr_text();
    Lines player = rig.screen("player.txt");
    ASSERT_GE(player.size(), 3u);
    EXPECT_EQ(player[0].substr(player[0].size() - 4), "0:00") << player[0];
    EXPECT_EQ(player[2], "loading media File : a.ym");
    EXPECT_GE(row_with(player, "Author...: Sonavel"), 0);
    for (int16_t sample : captured(rig.file("out.wav"))) ASSERT_EQ(sample, 0);
    EXPECT_TRUE(rig.screen("gone.txt").empty()) << "SELECT did not leave";
}

INSTANTIATE_TEST_SUITE_P(Reservations, NoAudioChannels,
                         ::testing::Values("audio-reserve", "audio-reserve:3"),
                         [](const ::testing::TestParamInfo<const char *> &case_info) {
                             return std::string(case_info.index == 0 ? "None" : "FromTheThird");
                         });

// No memory for the AHX wave bank (its 410760-byte block refused, or a heap
// bound too small for it): the AHX track is refused and the menu comes back; a
// track of another codec still plays. Without the option the same AHX track
// plays.
class ShortHeap : public PlayerFault, public ::testing::WithParamInterface<const char *> {};

TEST_P(ShortHeap, AhxTrackIsRefusedWhenTheWaveBankCannotBeAllocated) {
    put_track(rig, files.ahx, "a.ahx");
    put_track(rig, files.mp3, "b.mp3");
    std::string script =
        "5 press CROSS\n7 release CROSS\n"
        "30 screen refused.txt\n"
        "32 press DOWN\n34 release DOWN\n36 press CROSS\n38 release CROSS\n"
        "120 screen other.txt\n";
    ASSERT_EQ(rig.run(script, 130, "null", GetParam()), 0) << rig.stderr_text();
    Lines refused = rig.screen("refused.txt");
    EXPECT_EQ(shown_cursor(refused), 0);
    EXPECT_EQ(track_rows(refused), (Lines{"a.ahx", "b.mp3"}));
    Lines other = rig.screen("other.txt");
    ASSERT_GE(other.size(), 3u);
    EXPECT_EQ(other[2], "loading media File : b.mp3");
    EXPECT_GE(row_with(other, "kb/s audio MPEG layer III stream"), 0);

    ASSERT_EQ(rig.run("5 press CROSS\n7 release CROSS\n30 screen played.txt\n", 40), 0);
    Lines played = rig.screen("played.txt");
    ASSERT_GE(played.size(), 3u);
    EXPECT_EQ(played[2], "loading media File : a.ahx");
}

INSTANTIATE_TEST_SUITE_P(Options, ShortHeap,
                         ::testing::Values("--fault 'heap:400000'", "--memory 300K"),
                         [](const ::testing::TestParamInfo<const char *> &case_info) {
                             return std::string(case_info.index == 0 ? "BlockRefused"
                                                                     : "HeapBound");
                         });

}  // namespace
