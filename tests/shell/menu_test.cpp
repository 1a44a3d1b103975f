// The selection screen through the headless player: layout, cursor rules,
// the mode toggle, leaving, and the steps the player screen asks for.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "player_harness.h"

namespace {

using Lines = std::vector<std::string>;

// n tracks named nNNN.tst, so a track's index is its number.
void add_numbered_tracks(PlayerRig &rig, int n) {
    for (int i = 0; i < n; i++) {
        char name[16];
        snprintf(name, sizeof name, "n%03d.tst", i);
        rig.add_track(name);
    }
}

Lines padded_to_screen(Lines rows) {
    rows.resize(34);
    return rows;
}

TEST(SelectionScreen, ShowsHeaderListWindowAndHelp) {
    PlayerRig rig;
    rig.add_track("a.tst");
    rig.add_track("sub/b.tsb");
    std::string long_name = std::string(60, 'l') + ".tst";
    rig.add_track(long_name);
    ASSERT_EQ(rig.run("10 screen menu.txt\n", 12), 0) << rig.stderr_text();
    Lines expected = {
        "Sonavel v0.87 by Tavren & Moslin",
        std::string(58, ' ') + "ADVANCE",
        "filetypes : tst tsa tsb",
        "",
        "Media Path: ms0:/PSP/MUSIC/",
        "",
        "Select media to play:",
        "",
        "-> 00 - a.tst",
        "   01 - b.tsb",
        // A name longer than the 50-character field is printed whole and
        // runs on into the next row.
        "   02 - " + long_name.substr(0, 60),
        long_name.substr(60),
    };
    expected.resize(32);
    expected.push_back("Up/Down = Move cursor.  X = Select.  SELECT = Exit.");
    EXPECT_EQ(rig.screen("menu.txt"), padded_to_screen(expected));
}

// Names that take three rows each never push the window past its 22 rows:
// the help line stays, the cursor's entry is shown, and moving on leaves no
// row of an earlier drawing behind.
TEST(SelectionScreen, LongNamesKeepTheWindowItsSizeAndTheHelpLine) {
    PlayerRig rig;
    for (int i = 0; i < 30; i++) {
        char prefix[16];
        snprintf(prefix, sizeof prefix, "n%03d", i);
        rig.add_track(std::string(prefix) + (i >= 3 && i < 12 ? std::string(140, 'x') : "") +
                      ".tst");
    }
    Lines lines;
    int vblank = tap(lines, 5, "DOWN", 8);
    lines.push_back(std::to_string(vblank + 2) + " screen long.txt");
    vblank = tap(lines, vblank + 3, "DOWN", 14);
    lines.push_back(std::to_string(vblank + 2) + " screen after.txt");
    ASSERT_EQ(rig.run(script_lines(lines), vblank + 4), 0) << rig.stderr_text();
    for (const char *shot : {"long.txt", "after.txt"}) {
        Lines screen = rig.screen(shot);
        ASSERT_EQ(screen.size(), 34u) << shot;
        EXPECT_EQ(screen[31], "") << shot;
        EXPECT_EQ(screen[32], "Up/Down = Move cursor.  X = Select.  SELECT = Exit.") << shot;
        EXPECT_EQ(screen[33], "") << shot;
    }
    EXPECT_EQ(shown_cursor(rig.screen("long.txt")), 8);
    Lines after = rig.screen("after.txt");
    EXPECT_EQ(shown_cursor(after), 22);
    // The window (rows 8 to 29 under this header) ends with the last track.
    EXPECT_EQ(after[28], "   29 - n029.tst");
}

// The shipped program's registry, in its order; the line wraps at column 68.
TEST(SelectionScreen, ShippedPlayerListsEverySuffixInRegistryOrder) {
    PlayerRig rig(SONAVEL_PLAYER);
    ASSERT_EQ(rig.run("10 screen menu.txt\n", 12), 0) << rig.stderr_text();
    Lines screen = rig.screen("menu.txt");
    ASSERT_GE(screen.size(), 6u);
    EXPECT_EQ(screen[2], "filetypes : ahx mp3 ogg .ym mod .xm .it s3m stm mtm 669 far dsm med");
    EXPECT_EQ(screen[3], "ult uni");
    EXPECT_EQ(screen[5], "Media Path: ms0:/PSP/MUSIC/");
}

struct CursorCase {
    const char *name;
    int tracks;
    int downs;         // DOWN presses first
    const char *then;  // then one press of this button
    int expected;
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const CursorCase &c, std::ostream *out) {
    *out << c.name;
}

class CursorMoves : public ::testing::TestWithParam<CursorCase> {};

TEST_P(CursorMoves, EndWhereTheRulesSay) {
    const CursorCase &c = GetParam();
    PlayerRig rig;
    add_numbered_tracks(rig, c.tracks);
    Lines lines;
    int vblank = tap(lines, 5, "DOWN", c.downs);
    vblank = tap(lines, vblank, c.then);
    lines.push_back(std::to_string(vblank + 2) + " screen menu.txt");
    ASSERT_EQ(rig.run(script_lines(lines), vblank + 4), 0) << rig.stderr_text();
    EXPECT_EQ(shown_cursor(rig.screen("menu.txt")), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CursorMoves,
                         ::testing::Values(CursorCase{"RightFrom13", 25, 13, "RIGHT", 23},
                                           CursorCase{"RightFrom14", 25, 14, "RIGHT", 24},
                                           CursorCase{"RightFromLast", 25, 24, "RIGHT", 24},
                                           CursorCase{"RightOnShortList", 5, 0, "RIGHT", 4},
                                           CursorCase{"LeftFrom7", 25, 7, "LEFT", 0},
                                           CursorCase{"LeftFrom17", 25, 17, "LEFT", 7},
                                           CursorCase{"UpFrom0", 25, 0, "UP", 0},
                                           CursorCase{"UpFrom3", 25, 3, "UP", 2},
                                           CursorCase{"DownPastLast", 3, 2, "DOWN", 2},
                                           CursorCase{"RightOnEmptyList", 0, 0, "RIGHT", -1}),
                         [](const ::testing::TestParamInfo<CursorCase> &case_info) {
                             return case_info.param.name;
                         });

TEST(SelectionScreen, HoldingDownMovesOnceAndCrossDuringTheHoldMovesAgainAndChooses) {
    PlayerRig rig;
    add_numbered_tracks(rig, 5);
    std::string script =
        "5 press DOWN\n"
        "30 screen held.txt\n"
        "31 press CROSS\n";
    ASSERT_EQ(rig.run(script, 40), 0) << rig.stderr_text();
    EXPECT_EQ(shown_cursor(rig.screen("held.txt")), 1);
    EXPECT_EQ(rig.loads(), (Lines{"n002.tst"}));
}

TEST(SelectionScreen, CrossWithSelectChoosesTheTrack) {
    PlayerRig rig;
    add_numbered_tracks(rig, 2);
    ASSERT_EQ(rig.run("5 press CROSS SELECT\n", 20), 0) << rig.stderr_text();
    EXPECT_EQ(rig.loads(), (Lines{"n000.tst"}));
}

TEST(SelectionScreen, ThreeDigitIndexesShiftTheirRow) {
    PlayerRig rig;
    add_numbered_tracks(rig, 105);
    Lines lines;
    int vblank = tap(lines, 5, "RIGHT", 10);
    lines.push_back(std::to_string(vblank + 2) + " screen menu.txt");
    ASSERT_EQ(rig.run(script_lines(lines), vblank + 4), 0) << rig.stderr_text();
    Lines screen = rig.screen("menu.txt");
    ASSERT_GE(screen.size(), 30u);
    // From index 11 on the cursor stays on the window's twelfth row.
    EXPECT_EQ(screen[8], "   89 - n089.tst");
    EXPECT_EQ(screen[18], "   99 - n099.tst");
    EXPECT_EQ(screen[19], "-> 100 - n100.tst");
    EXPECT_EQ(screen[23], "   104 - n104.tst");
    EXPECT_EQ(screen[24], "");
}

TEST(SelectionScreen, TriangleTogglesTheModeIndicator) {
    PlayerRig rig;
    std::string script =
        "5 press TRIANGLE\n"
        "8 screen loop.txt\n"
        "9 release TRIANGLE\n"
        "11 press TRIANGLE\n"
        "14 screen advance.txt\n";
    ASSERT_EQ(rig.run(script, 16), 0) << rig.stderr_text();
    EXPECT_EQ(rig.screen("loop.txt").at(1), std::string(58, ' ') + " LOOP");
    EXPECT_EQ(rig.screen("advance.txt").at(1), std::string(58, ' ') + "ADVANCE");
}

TEST(SelectionScreen, EmptyListShowsTheFullScreenAndOffersNothingToChoose) {
    PlayerRig rig;
    std::string script =
        "5 press RIGHT\n"
        "7 release RIGHT\n"
        "9 press CROSS\n"
        "11 release CROSS\n"
        "13 press DOWN\n"
        "15 screen empty.txt\n"
        "17 press SELECT\n"
        "25 screen after.txt\n";
    ASSERT_EQ(rig.run(script, 30), 0) << rig.stderr_text();
    Lines screen = rig.screen("empty.txt");
    ASSERT_EQ(screen.size(), 34u);
    EXPECT_EQ(screen[6], "Select media to play:");
    for (int row = 8; row < 30; row++) EXPECT_EQ(screen[row], "") << "row " << row;
    EXPECT_EQ(screen[32], "Up/Down = Move cursor.  X = Select.  SELECT = Exit.");
    EXPECT_TRUE(rig.calls().empty());
    // SELECT left the program before the later dump.
    EXPECT_TRUE(rig.screen("after.txt").empty());
}

// The player screen's L and R ask the menu for the previous or next track.
struct StepCase {
    const char *name;
    int downs;            // cursor position before choosing
    const char *trigger;  // pressed on the player screen
    const char *second;   // the track it leads to
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const StepCase &c, std::ostream *out) {
    *out << c.name;
}

class PendingSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(PendingSteps, ChooseTheNeighbourAtOnce) {
    const StepCase &c = GetParam();
    PlayerRig rig;
    add_numbered_tracks(rig, 3);
    Lines lines;
    int vblank = tap(lines, 5, "DOWN", c.downs);
    vblank = tap(lines, vblank, "CROSS");
    vblank = tap(lines, vblank + 4, c.trigger);
    ASSERT_EQ(rig.run(script_lines(lines), vblank + 4), 0) << rig.stderr_text();
    char first[16];
    snprintf(first, sizeof first, "n%03d.tst", c.downs);
    EXPECT_EQ(rig.loads(), (Lines{first, c.second}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PendingSteps,
    ::testing::Values(StepCase{"NextFromMiddle", 1, "R", "n002.tst"},
                      StepCase{"NextFromLastWrapsToFirst", 2, "R", "n000.tst"},
                      StepCase{"PreviousFromMiddle", 1, "L", "n000.tst"},
                      StepCase{"PreviousFromFirstPlaysItAgain", 0, "L", "n000.tst"}),
    [](const ::testing::TestParamInfo<StepCase> &case_info) { return case_info.param.name; });

}  // namespace
