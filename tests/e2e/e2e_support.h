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

// Runs the program over rig's memory stick with the script, capturing the
// sound and tracing the opens.
E2eRun e2e_run(PlayerRig &rig, const std::vector<std::string> &script, int max_vblanks);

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
