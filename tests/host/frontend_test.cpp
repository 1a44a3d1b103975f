// The terminal front end driven through a pseudo-terminal: keys in, the screen
// (through a small model of the terminal) and the restore out.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pty_terminal.h"

namespace {

const std::vector<std::string> kProbe = {HOST_PROBE, "--ui", "terminal", "--audio", "null"};

bool start_probe(PtyTerminal &terminal, int columns = 80, int rows = 40,
                 const std::vector<std::string> &environment = {}) {
    return terminal.start(kProbe, columns, rows, environment);
}

TEST(TerminalFrontEnd, KeysReachTheSystemAndEscapeExitsRestoringTheTerminal) {
    PtyTerminal terminal;
    if (!start_probe(terminal)) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.read_until("probe", 10000)) << "the grid is drawn";
    // Each key is a press and a release: both reach the system.
    size_t mark = terminal.output.size();
    terminal.send("x");
    EXPECT_TRUE(terminal.read_until("00004000", 10000, mark)) << "x is CROSS";
    EXPECT_TRUE(terminal.read_until("00000000", 10000, mark)) << "x is let go of";
    mark = terminal.output.size();
    terminal.send("\x1b[A");
    EXPECT_TRUE(terminal.read_until("00000010", 10000, mark)) << "the up arrow is UP";
    EXPECT_TRUE(terminal.read_until("00000000", 10000, mark)) << "UP is let go of";
    // An arrow's sequence that arrives in two parts is still the arrow, not Escape.
    terminal.send("\x1b");
    usleep(15000);
    terminal.send("[B");
    EXPECT_TRUE(terminal.read_until("00000040", 10000)) << "a split down arrow is DOWN";
    terminal.send("\x1b");  // Escape: the exit request, served by the exit callback
    EXPECT_EQ(terminal.finish(), 0);
    // Left the alternate screen with the cursor shown again, as the last thing written.
    const std::string restore = "\x1b[?25h\x1b[?1049l";
    ASSERT_GE(terminal.output.size(), restore.size());
    EXPECT_EQ(terminal.output.substr(terminal.output.size() - restore.size()), restore);
}

// A key's press lasts until the system has read the controller, however long
// it is busy: a press is never lost between two reads.
TEST(TerminalFrontEnd, KeyPressedWhileTheSystemIsBusyStillReachesIt) {
    PtyTerminal terminal;
    if (!start_probe(terminal, 80, 40, {"SONAVEL_PROBE_SLOW_MS=1000"}))
        GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.read_until("probe", 10000)) << "the grid is drawn";
    terminal.send("x");
    EXPECT_TRUE(terminal.read_until("00004000", 10000)) << "x is CROSS";
    terminal.send("\x1b");
    EXPECT_EQ(terminal.finish(), 0);
}

// Ctrl-Z gives the terminal back while stopped and takes it again on resuming.
// (The probe's process group has no shell above it, so the kernel does not
// really stop it: the hand-back and the take-over follow each other at once.)
TEST(TerminalFrontEnd, CtrlZHandsTheTerminalBackThenTakesItAgain) {
    PtyTerminal terminal;
    if (!start_probe(terminal)) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.read_until("probe", 10000));
    size_t before = terminal.output.size();
    terminal.send("\x1a");
    const std::string back_and_again = "\x1b[?25h\x1b[?1049l\x1b[?1049h";
    EXPECT_TRUE(terminal.read_until(back_and_again, 10000));
    // Drawn whole again, and keys still arrive raw.
    EXPECT_TRUE(terminal.read_until("probe", 10000));
    EXPECT_GT(terminal.output.find("probe", before), terminal.output.find(back_and_again, before));
    terminal.send("x");
    EXPECT_TRUE(terminal.read_until("00004000", 10000)) << "x is CROSS";
    terminal.send("\x1b");
    EXPECT_EQ(terminal.finish(), 0);
}

bool screen_shows(const PtyTerminal &terminal, const std::string &text) {
    for (const std::string &row : terminal.screen())
        if (row.find(text) != std::string::npos) return true;
    return false;
}

// Too small a terminal gets a notice, never a clipped grid; keys still work,
// and the grid comes back whole once the terminal is large enough.
TEST(TerminalFrontEnd, TooSmallATerminalShowsANoticeUntilItIsMadeLarger) {
    PtyTerminal terminal;
    if (!start_probe(terminal, 80, 24)) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.screen_until("68x34", 10000));
    EXPECT_TRUE(screen_shows(terminal, "this one is 80x24")) << terminal.output;
    terminal.send("x");  // reaches the system while only the notice shows
    usleep(300000);
    terminal.read_until("\x01never", 10);
    EXPECT_EQ(terminal.output.find("probe"), std::string::npos) << "no grid in 80x24";

    terminal.resize(100, 40);
    ASSERT_TRUE(terminal.screen_until("Sonavel probe", 10000));
    EXPECT_TRUE(terminal.screen_until("buttons 00004000", 10000)) << "the key pressed earlier";
    EXPECT_EQ(terminal.screen()[0].substr(0, 13), "Sonavel probe") << "drawn from the top";
    EXPECT_FALSE(screen_shows(terminal, "68x34")) << "the notice is gone";

    terminal.resize(68, 33);  // one row short
    EXPECT_TRUE(terminal.screen_until("this one is 68x33", 10000));
    EXPECT_FALSE(screen_shows(terminal, "Sonavel probe"));
    terminal.resize(68, 34);  // exactly the grid
    EXPECT_TRUE(terminal.screen_until("Sonavel probe", 10000));
    EXPECT_TRUE(screen_shows(terminal, "buttons 00004000"));
    terminal.send("\x1b");
    EXPECT_EQ(terminal.finish(), 0);
}

// Quick taps are each a press the list sees: five taps of DOWN 50 ms apart
// move the cursor five rows. Without a display the default front end is the
// terminal.
TEST(TerminalFrontEnd, FiveQuickTapsOfDownMoveTheListCursorFiveRows) {
    std::string ms0 = testing::TempDir() + "/sonavel-taps-" + std::to_string(getpid());
    std::filesystem::create_directories(ms0 + "/PSP/MUSIC");
    for (int i = 0; i < 9; i++) std::ofstream(ms0 + "/PSP/MUSIC/tap" + std::to_string(i) + ".mod");
    PtyTerminal terminal;
    bool started = terminal.start({SONAVEL_PROGRAM, "--audio", "null", "--ms0", ms0}, 80, 40,
                                  {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    if (!started) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.screen_until("-> 00 - tap0.mod", 10000)) << terminal.output;
    for (int i = 0; i < 5; i++) {
        terminal.send("\x1b[B");
        usleep(50000);
    }
    EXPECT_TRUE(terminal.screen_until("-> 05 - tap5.mod", 10000));
    usleep(300000);
    terminal.read_until("\x01never", 10);
    EXPECT_TRUE(screen_shows(terminal, "-> 05 - tap5.mod")) << "and no further";
    terminal.send("\x1b");
    EXPECT_EQ(terminal.finish(), 0);
    std::filesystem::remove_all(ms0);
}

// The level and the HOLD switch show in the terminal's title and, in a
// terminal taller than the grid, on the row below it.
TEST(TerminalFrontEnd, TitleAndTheRowBelowShowTheLevelAndHold) {
    PtyTerminal terminal;
    if (!start_probe(terminal)) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.read_until("\x1b]2;Sonavel\x07", 10000)) << terminal.output;
    terminal.send("-");
    const std::string level = "Sonavel \u2014 volume 29/30";
    EXPECT_TRUE(
        terminal.read_until("\x1b]2;" + level + "\x07\x1b[0m\x1b[35;1H\x1b[2K" + level, 10000))
        << terminal.output;
    terminal.send("h");
    EXPECT_TRUE(terminal.read_until("\x1b]2;Sonavel \u2014 HOLD\x07", 10000)) << terminal.output;
    terminal.send("\x1b");
    EXPECT_EQ(terminal.finish(), 0);
}

// A byte the console's font draws as a glyph of its code page shows as that
// glyph in the terminal too, never as '?': the UTF-8 name café.mod is drawn
// byte by byte as the console draws it (0xC3 is a box piece, 0xA9 the
// registered sign).
TEST(TerminalFrontEnd, NamesShowTheGlyphsTheConsoleDraws) {
    std::string ms0 = testing::TempDir() + "/sonavel-glyphs-" + std::to_string(getpid());
    std::filesystem::create_directories(ms0 + "/PSP/MUSIC");
    std::ofstream(ms0 + "/PSP/MUSIC/caf\xc3\xa9.mod");
    PtyTerminal terminal;
    bool started =
        terminal.start({SONAVEL_PROGRAM, "--ui", "terminal", "--audio", "null", "--ms0", ms0}, 80,
                       40, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    if (!started) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    EXPECT_TRUE(terminal.read_until("caf\xe2\x94\x9c\xc2\xae.mod", 10000)) << terminal.output;
    EXPECT_EQ(terminal.output.find("caf??.mod"), std::string::npos);
    terminal.send("\x1b");
    EXPECT_EQ(terminal.finish(), 0);
    std::filesystem::remove_all(ms0);
}

}  // namespace
