// The real player with its shipped codecs, headless on the virtual clock,
// driven by scripts: the list, each codec playing, pause, stop, the track
// steps, auto-advance, the mode switch and every way out.
#include <gtest/gtest.h>
#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "e2e_tracks.h"

namespace {

// A sound level no capture of silence reaches and every track's tone passes.
constexpr double kHeard = 500.0;
constexpr double kSilent = 1.0;

double at_vblank(int vblank) {
    return vblank / E2E_VBLANK_HZ;
}

class E2ePlayer : public ::testing::Test {
  protected:
    PlayerRig rig{SONAVEL_PLAYER};

    std::string music() const { return rig.file("ms0/PSP/MUSIC"); }

    // One track of each format, `seconds` long, in E2eFormat order.
    std::vector<std::string> one_of_each(int seconds) {
        std::string why;
        std::vector<std::string> names = e2e_write_folder(music(), E2E_FORMAT_COUNT, seconds, &why);
        if (names.empty()) ADD_FAILURE() << why;
        return names;
    }

    E2eRun run(const std::vector<std::string> &script, int max_vblanks) {
        E2eRun result = e2e_run(rig, script, max_vblanks);
        EXPECT_EQ(e2e_sanitizer_report(rig.stderr_text()), "");
        return result;
    }
};

// What each codec prints on the player screen when its track has loaded, and
// whether its stop silences the channel: the module codec's stop only clears
// its playing flag and leaves the library's output on, so the song sounds on
// until a pause or the end of the track.
struct CodecCase {
    E2eFormat format;
    const char *text;
    bool stop_silences;
};
const CodecCase kCodecs[] = {
    {E2E_AHX, "Positions = 10", true},
    {E2E_MP3, "128 kb/s audio MPEG layer III stream at 44100Hz", true},
    {E2E_OGG, "OGG Vorbis audio stream at 44100Hz", true},
    {E2E_YM, "Name.....: e2e tone", true},
    {E2E_MOD, "Module Type : Protracker", false},
};

// The runs below cover every shipped codec, in registry order: a codec added
// to the list needs its track writer and its case in kCodecs.
TEST(E2eFormats, EveryShippedCodecHasATrackAndACase) {
    std::string listed, covered;
    std::istringstream names(SONAVEL_SHIPPED_CODECS);
    for (std::string name; names >> name;) listed += name + " ";
    for (const CodecCase &codec : kCodecs) covered += std::string(e2e_suffix(codec.format)) + " ";
    EXPECT_EQ(covered, listed);
    EXPECT_EQ(sizeof kCodecs / sizeof kCodecs[0], size_t(E2E_FORMAT_COUNT));
}

// For every codec: choose its track on the list, hear it, pause (the sound
// and the position stop), resume (both go on), stop with CIRCLE (silence, the
// screen stays; see kCodecs for the module codec), then leave with SELECT.
TEST_F(E2ePlayer, EveryCodecPlaysPausesResumesAndStops) {
    for (const CodecCase &codec : kCodecs) {
        SCOPED_TRACE(e2e_suffix(codec.format));
        std::string name = std::string("000 - tone.") + e2e_suffix(codec.format);
        std::string path = music() + "/" + name, why;
        ASSERT_TRUE(e2e_write_track(codec.format, 10, path, &why)) << why;

        std::vector<std::string> script;
        tap(script, 5, "CROSS");  // play
        script.push_back("60 screen playing.txt");
        tap(script, 90, "CROSS");  // pause
        script.push_back("120 screen paused.txt");
        script.push_back("170 screen still_paused.txt");
        tap(script, 180, "CROSS");  // resume
        script.push_back("260 screen resumed.txt");
        tap(script, 270, "CIRCLE");  // stop
        script.push_back("320 screen stopped.txt");
        tap(script, 330, "SELECT");
        E2eRun played = run(script, 1000);
        EXPECT_EQ(played.status, 0);
        EXPECT_EQ(e2e_opened_names(played), std::vector<std::string>{name});

        std::vector<std::string> playing = rig.screen("playing.txt");
        ASSERT_GE(playing.size(), 33u);
        EXPECT_EQ(playing[2], "loading media File : " + name);
        EXPECT_TRUE(e2e_screen_has(playing, codec.text)) << codec.text;
        EXPECT_EQ(playing[26], "Playing");
        EXPECT_EQ(playing[32], "X = Pause/Resume.  START = Tune Select.  SELECT = Exit.");

        std::string paused = e2e_position_text(rig.screen("paused.txt"));
        EXPECT_NE(paused, "");
        EXPECT_EQ(e2e_position_text(rig.screen("still_paused.txt")), paused);
        EXPECT_NE(e2e_position_text(rig.screen("resumed.txt")), paused);
        std::vector<std::string> stopped = rig.screen("stopped.txt");
        ASSERT_GE(stopped.size(), 33u);
        EXPECT_EQ(stopped[2], "loading media File : " + name);

        EXPECT_GT(e2e_level(played, at_vblank(20), at_vblank(85)), kHeard);
        EXPECT_LT(e2e_level(played, at_vblank(100), at_vblank(175)), kSilent);
        EXPECT_GT(e2e_level(played, at_vblank(190), at_vblank(265)), kHeard);
        double after_stop = e2e_level(played, at_vblank(280), at_vblank(325));
        if (codec.stop_silences)
            EXPECT_LT(after_stop, kSilent);
        else
            EXPECT_GT(after_stop, kHeard);
        remove(path.c_str());  // the next codec's track is the only one on the list
    }
}

// The list and the player screen's steps across codecs: L and R move by one
// track, TRIANGLE switches the mode on either screen, START goes back to the
// list with the cursor on the track that played, SELECT leaves.
TEST_F(E2ePlayer, ListAndTrackStepsAcrossCodecs) {
    std::vector<std::string> names = one_of_each(10);
    ASSERT_EQ(names.size(), (size_t)E2E_FORMAT_COUNT);
    std::vector<std::string> script = {"3 screen list.txt"};
    tap(script, 5, "CROSS");  // 0
    tap(script, 40, "R");     // 1
    tap(script, 80, "R");     // 2
    tap(script, 120, "L");    // 1
    tap(script, 160, "TRIANGLE");
    script.push_back("170 screen loop.txt");
    // Leaving an MP3 track waits half a second after its statistics line.
    tap(script, 180, "START");
    script.push_back("230 screen back.txt");
    tap(script, 240, "TRIANGLE");
    tap(script, 250, "DOWN", 2);
    script.push_back("262 screen moved.txt");
    tap(script, 270, "CROSS");  // 3
    tap(script, 310, "L");      // 2
    tap(script, 350, "SELECT");
    script.push_back("430 screen after_exit.txt");
    E2eRun played = run(script, 1000);
    EXPECT_EQ(played.status, 0);
    EXPECT_EQ(e2e_opened_names(played), (std::vector<std::string>{names[0], names[1], names[2],
                                                                  names[1], names[3], names[2]}));

    std::vector<std::string> list = rig.screen("list.txt");
    ASSERT_GE(list.size(), 33u);
    EXPECT_EQ(list[0], "Sonavel v0.87 by Tavren & Moslin");
    EXPECT_EQ(list[1].substr(58), "ADVANCE");
    EXPECT_EQ(list[2].substr(0, 32), "filetypes : ahx mp3 ogg .ym mod ");
    EXPECT_EQ(list[9], "-> 00 - " + names[0]);
    EXPECT_EQ(list[13], "   04 - " + names[4]);

    std::vector<std::string> loop = rig.screen("loop.txt");
    ASSERT_GE(loop.size(), 2u);
    EXPECT_EQ(loop[2], "loading media File : " + names[1]);
    EXPECT_EQ(loop[1].substr(58), " LOOP");
    std::vector<std::string> back = rig.screen("back.txt");
    EXPECT_EQ(shown_cursor(back), 1);
    ASSERT_GE(back.size(), 2u);
    EXPECT_EQ(back[1].substr(58), " LOOP");
    std::vector<std::string> moved = rig.screen("moved.txt");
    EXPECT_EQ(shown_cursor(moved), 3);
    ASSERT_GE(moved.size(), 2u);
    EXPECT_EQ(moved[1].substr(58), "ADVANCE");
    EXPECT_TRUE(rig.screen("after_exit.txt").empty()) << "the program ran on after SELECT";
}

// In ADVANCE mode (the mode the program starts in) each track that ends by
// itself is followed by the next, and the last by the first.
TEST_F(E2ePlayer, AdvanceModePlaysTheListInOrderAndWraps) {
    std::vector<std::string> names = one_of_each(1);
    ASSERT_EQ(names.size(), (size_t)E2E_FORMAT_COUNT);
    std::vector<std::string> script;
    tap(script, 5, "CROSS");
    E2eRun played = run(script, 600);
    EXPECT_EQ(played.status, 0);
    std::vector<std::string> opened = e2e_opened_names(played);
    ASSERT_GE(opened.size(), names.size() + 1);
    for (size_t i = 0; i < opened.size(); i++) EXPECT_EQ(opened[i], names[i % names.size()]) << i;
    EXPECT_GT(e2e_level(played, 0.5, 9.0), kHeard);
}

// In LOOP mode (TRIANGLE on the list) a track that ends stays: the codec goes
// on by itself and nothing else is loaded.
TEST_F(E2ePlayer, LoopModeStaysOnTheTrack) {
    std::vector<std::string> names = one_of_each(1);
    ASSERT_EQ(names.size(), (size_t)E2E_FORMAT_COUNT);
    std::vector<std::string> script = {"3 press TRIANGLE", "5 release TRIANGLE"};
    tap(script, 10, "CROSS");
    script.push_back("380 screen late.txt");
    E2eRun played = run(script, 400);
    EXPECT_EQ(played.status, 0);
    EXPECT_EQ(e2e_opened_names(played), std::vector<std::string>{names[0]});
    std::vector<std::string> late = rig.screen("late.txt");
    ASSERT_GE(late.size(), 3u);
    EXPECT_EQ(late[1].substr(58), " LOOP");
    EXPECT_EQ(late[2], "loading media File : " + names[0]);
    EXPECT_GT(e2e_level(played, at_vblank(300), at_vblank(390)), kHeard);
}

// In LOOP mode an Ogg Vorbis track's end runs straight into its start: over
// several passes of a one-second tone the sound never drops out.
TEST_F(E2ePlayer, LoopModeJoinsAnOggTrackWithoutAGap) {
    std::string why;
    ASSERT_TRUE(e2e_write_track(E2E_OGG, 1, music() + "/tone.ogg", &why)) << why;
    std::vector<std::string> script = {"3 press TRIANGLE", "5 release TRIANGLE"};
    tap(script, 10, "CROSS");
    E2eRun played = run(script, 400);
    EXPECT_EQ(played.status, 0);
    size_t from = (size_t)(at_vblank(60) * 44100), to = (size_t)(at_vblank(380) * 44100);
    ASSERT_GE(played.sound.size() / 2, to);
    size_t quiet = 0, longest = 0;
    for (size_t f = from; f < to; f++) {
        bool near_zero = abs(played.sound[2 * f]) < 200 && abs(played.sound[2 * f + 1]) < 200;
        quiet = near_zero ? quiet + 1 : 0;
        if (quiet > longest) longest = quiet;
    }
    EXPECT_LT(longest, 64u) << "frames of silence in a row";
}

// Every way out ends the program at once with status 0: SELECT on either
// screen, the console's exit request (HOME) on either screen.
TEST_F(E2ePlayer, EveryWayOutEndsTheProgram) {
    struct Road {
        const char *name;
        std::vector<std::string> script;
    };
    const Road roads[] = {
        {"SELECT on the list", {"20 press SELECT"}},
        {"SELECT while playing", {"5 press CROSS", "7 release CROSS", "60 press SELECT"}},
        {"HOME on the list", {"20 home"}},
        {"HOME while playing", {"5 press CROSS", "7 release CROSS", "60 home"}},
        {"HOME while paused",
         {"5 press CROSS", "7 release CROSS", "30 press CROSS", "32 release CROSS", "60 home"}},
    };
    one_of_each(10);
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        std::vector<std::string> script = road.script;
        script.push_back("100 screen after_exit.txt");
        remove(rig.file("after_exit.txt").c_str());
        E2eRun played = run(script, 1000);
        EXPECT_EQ(played.status, 0);
        EXPECT_TRUE(rig.screen("after_exit.txt").empty()) << "the program ran on";
    }
}

}  // namespace
