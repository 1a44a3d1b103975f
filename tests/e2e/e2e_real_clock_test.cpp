// The player on the real clock: the main thread, the audio threads and the
// exit request's thread run at the same time, as on the console, so these runs
// are the ones the ThreadSanitizer build watches for races (on the virtual
// clock the host runs one thread at a time). Timing is the machine's, so the
// checks are the order of tracks, a clean end and sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "e2e_tracks.h"

namespace {

constexpr double kHeard = 500.0;

class E2eRealClock : public ::testing::Test {
  protected:
    PlayerRig rig{SONAVEL_PLAYER};

    std::vector<std::string> one_of_each(int seconds) {
        std::string why;
        std::vector<std::string> names =
            e2e_write_folder(rig.file("ms0/PSP/MUSIC"), E2E_FORMAT_COUNT, seconds, &why);
        if (names.empty()) ADD_FAILURE() << why;
        return names;
    }

    E2eRun run(const std::vector<std::string> &script, int max_vblanks) {
        E2eRun result = e2e_run(rig, script, max_vblanks, E2E_REAL_CLOCK);
        EXPECT_EQ(e2e_sanitizer_report(rig.stderr_text()), "");
        EXPECT_EQ(result.status, 0);
        return result;
    }
};

// Every codec in turn while its fill runs: pause, resume, stop, pause again
// (which resumes), then R to the next; the last R wraps to the first track.
TEST_F(E2eRealClock, EveryCodecsControlsWhileItsFillRuns) {
    std::vector<std::string> names = one_of_each(10);
    ASSERT_EQ(names.size(), (size_t)E2E_FORMAT_COUNT);
    std::vector<std::string> script;
    e2e_hold(script, 5, "CROSS");
    int at = 40;
    for (size_t track = 0; track < names.size(); track++) {
        for (const char *button : {"CROSS", "CROSS", "CIRCLE", "CROSS"}) {
            e2e_hold(script, at, button);
            at += 20;
        }
        e2e_hold(script, at, "R");
        at += 60;  // an MP3 track waits half a second as it ends
    }
    e2e_hold(script, at + 30, "SELECT");
    E2eRun played = run(script, at + 600);
    std::vector<std::string> expected = names;
    expected.push_back(names[0]);
    EXPECT_EQ(e2e_opened_names(played), expected);
    EXPECT_GT(e2e_level(played, 0.0, 1e9), kHeard);
}

// Tracks that end by themselves in ADVANCE mode: the end is seen while the
// fill that reported it may still run, and the next track's codec comes up.
TEST_F(E2eRealClock, AdvanceModeRunsThroughTheList) {
    std::vector<std::string> names = one_of_each(1);
    ASSERT_EQ(names.size(), (size_t)E2E_FORMAT_COUNT);
    std::vector<std::string> script;
    e2e_hold(script, 5, "CROSS");
    // Five one-second tracks and an MP3's pause: the list has begun again.
    E2eRun played = run(script, 480);
    std::vector<std::string> opened = e2e_opened_names(played);
    ASSERT_GE(opened.size(), names.size() + 1);
    for (size_t i = 0; i < opened.size(); i++) EXPECT_EQ(opened[i], names[i % names.size()]) << i;
}

// LOOP mode: each one-second track runs past its end twice, so every codec's
// end-of-track path (rewind, restart, the song left ended) runs while the main
// thread reads the position text; R moves on.
TEST_F(E2eRealClock, LoopModeRunsPastEachTracksEnd) {
    std::vector<std::string> names = one_of_each(1);
    ASSERT_EQ(names.size(), (size_t)E2E_FORMAT_COUNT);
    std::vector<std::string> script;
    e2e_hold(script, 5, "TRIANGLE");
    e2e_hold(script, 30, "CROSS");
    int at = 30 + 150;
    for (size_t track = 1; track < names.size(); track++, at += 150) e2e_hold(script, at, "R");
    e2e_hold(script, at, "SELECT");
    E2eRun played = run(script, at + 600);
    EXPECT_EQ(e2e_opened_names(played), names);
    EXPECT_GT(e2e_level(played, 0.0, 1e9), kHeard);
}

// R in quick succession: each track's codec is ended and the next one brought
// up while the audio thread may be inside the previous fill. Presses that land
// while a track is being left are lost, so only the order is checked.
TEST_F(E2eRealClock, QuickStepsThroughTheList) {
    std::string why;
    std::vector<std::string> names =
        e2e_write_folder(rig.file("ms0/PSP/MUSIC"), 2 * E2E_FORMAT_COUNT, 10, &why);
    ASSERT_EQ(names.size(), 2u * E2E_FORMAT_COUNT) << why;
    std::vector<std::string> script;
    e2e_hold(script, 5, "CROSS");
    for (int at = 30; at < 330; at += 10) e2e_hold(script, at, "R", 5);
    e2e_hold(script, 360, "SELECT");
    E2eRun played = run(script, 1200);
    std::vector<std::string> opened = e2e_opened_names(played);
    EXPECT_GE(opened.size(), 6u);
    for (size_t i = 0; i < opened.size(); i++) EXPECT_EQ(opened[i], names[i % names.size()]) << i;
}

// The exit request arrives on its own thread while a track plays.
TEST_F(E2eRealClock, HomeWhilePlaying) {
    std::vector<std::string> names = one_of_each(10);
    ASSERT_EQ(names.size(), (size_t)E2E_FORMAT_COUNT);
    std::vector<std::string> script;
    e2e_hold(script, 5, "CROSS");
    script.push_back("90 home");
    script.push_back("200 screen after_exit.txt");
    E2eRun played = run(script, 600);
    EXPECT_EQ(e2e_opened_names(played), std::vector<std::string>{names[0]});
    EXPECT_TRUE(rig.screen("after_exit.txt").empty()) << "the program ran on";
}

}  // namespace
