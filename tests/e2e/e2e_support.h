// Running the real player (the shipped codecs) headless on the virtual clock
// and reading what it left: the open trace, the sound capture, sanitizer text.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/shell/player_harness.h"

// Vblanks of the virtual clock per second of sound.
#define E2E_VBLANK_HZ 59.94

// One line of the player's --trace-opens file.
struct E2eOpen {
    std::string path;  // as the system opened it: "ms0:/PSP/MUSIC/..."
    long rss_kb = -1;
    long hwm_kb = -1;
};

// What one run of the player left behind.
struct E2eRun {
    int status = -1;
    std::vector<E2eOpen> opens;  // consecutive opens of one file counted once
    std::vector<int16_t> sound;  // the capture, stereo frames of two samples
};

enum E2eClock { E2E_VIRTUAL_CLOCK, E2E_REAL_CLOCK };

// Runs the program over rig's memory stick with the script, capturing the
// sound and tracing the opens. On the virtual clock the host hands one baton
// from thread to thread, so the system's threads never truly overlap; the real
// clock lets them run at once, which is what a thread checker must see.
E2eRun e2e_run(PlayerRig &rig, const std::vector<std::string> &script, int max_vblanks,
               E2eClock clock = E2E_VIRTUAL_CLOCK);

// Presses a button at vblank `start` and lets go `hold` vblanks later: on the
// real clock a slow run may reach several vblanks in one wait, and a press and
// its release reached together would cancel out.
void e2e_hold(std::vector<std::string> &script, int start, const std::string &button,
              int hold = 15);

// The file names below ms0:/PSP/MUSIC/ the run opened, in order.
std::vector<std::string> e2e_opened_names(const E2eRun &run);

// The root mean square level of the capture between two times (seconds),
// over both sides; 0 for an empty range.
double e2e_level(const E2eRun &run, double from_seconds, double to_seconds);

// The first sanitizer or runtime report in the run's error output, or "".
std::string e2e_sanitizer_report(const std::string &stderr_text);

// The position text a player screen shows from column 58 of row 0.
std::string e2e_position_text(const std::vector<std::string> &screen);

// Whether any row of the screen holds the text.
bool e2e_screen_has(const std::vector<std::string> &screen, const std::string &text);
