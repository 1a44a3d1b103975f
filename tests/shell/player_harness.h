// Runs the test player (the program with the scriptable test codec) headless
// on the virtual clock over a temporary memory stick, and reads back what it
// left: the test codec's call log, the screens the script dumped, the exit.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

class PlayerRig {
  public:
    // program: the player executable to run (the test player by default).
    explicit PlayerRig(const std::string &program = SONAVEL_TEST_PLAYER);
    ~PlayerRig();
    PlayerRig(const PlayerRig &) = delete;
    PlayerRig &operator=(const PlayerRig &) = delete;

    // A file below PSP/MUSIC/ holding the test codec's words (see test_codec.cpp).
    void add_track(const std::string &path, const std::string &words = "") const;

    // Runs the player with this script (lines of "VBLANK event ..."); the run
    // ends at max_vblanks at the latest. audio is a --audio choice ("null",
    // "wav:FILE"); options are further player options, passed as written.
    // Returns the exit status.
    int run(const std::string &script, int max_vblanks, const std::string &audio = "null",
            const std::string &options = "");

    // The test codec's calls of the last run, one line each ("A init 0", ...).
    std::vector<std::string> calls() const;
    // Only the loads: the tracks played, as paths below ms0:/PSP/MUSIC/.
    std::vector<std::string> loads() const;
    // A screen the script dumped with "screen NAME.txt", one string per row
    // with trailing spaces cut; empty when the dump was not written.
    std::vector<std::string> screen(const std::string &name) const;
    // Path for a file of this run's own (captures, screens).
    std::string file(const std::string &name) const { return root_ + "/" + name; }
    const std::string &stderr_text() const { return stderr_; }

  private:
    std::string program_;
    std::string root_;
    std::string stderr_;
};

// The frame buffer a script dumped with "screen NAME.png", as 0xRRGGBB
// pixels of 480x272; empty when it could not be read.
std::vector<uint32_t> screen_pixels(const std::string &png_path);

// The selection screen's cursor row ("-> NN - name") as the index it shows,
// or -1 when no row carries the cursor.
int shown_cursor(const std::vector<std::string> &screen);

// "N press A B", "N release A", ... joined into a script, for readability.
std::string script_lines(const std::vector<std::string> &lines);

// Presses and releases one button n times, two vblanks apart, from vblank
// start; returns the vblank after the last release.
int tap(std::vector<std::string> &lines, int start, const std::string &button, int n = 1);
