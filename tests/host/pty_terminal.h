// A program run in a pseudo-terminal of a chosen size, and a small model of
// the screen it draws there (cursor moves, clears and text; colours ignored),
// so tests can look at rows as a user would see them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct PtyTerminal {
    int master = -1;
    pid_t child = -1;
    std::string output;  // every byte the program wrote
    int columns = 0, rows = 0;

    // Starts argv[0] with the arguments in a terminal of this size (0 x 0: no
    // size reported); environment changes are "NAME=value" or "NAME" to unset.
    bool start(const std::vector<std::string> &argv, int columns, int rows,
               const std::vector<std::string> &environment = {});
    // Reads until text shows up at or after offset from (true), or the time is
    // over or the program closed the terminal (false).
    bool read_until(const std::string &text, int milliseconds, size_t from = 0);
    // Reads until the screen model shows text on some row.
    bool screen_until(const std::string &text, int milliseconds);
    void send(const std::string &keys);
    // Changes the terminal's size; the program gets SIGWINCH.
    void resize(int columns, int rows);
    // The screen as drawn by everything read so far, row after row.
    std::vector<std::string> screen() const;
    // Waits for the program's end: its exit status, -1 after a signal, -2 if
    // it had to be killed.
    int finish();
    ~PtyTerminal();

  private:
    // Appends what arrives within the time; false once the terminal closed.
    bool read_some(int milliseconds);
};
