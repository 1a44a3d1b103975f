/*
 * Runs a program on a pseudo-terminal and lets a test type to it and look at what it shows.
 * start() forks the child and keeps the master side; the reading methods append whatever arrives
 * there to output. read_until() searches that raw stream, while screen_until() searches the
 * picture that screen() rebuilds from it. Output is gathered only while one of these waits, so a
 * test must keep calling them. finish() collects the exit status, and the destructor kills a child
 * still running.
 */
#include "pty_terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

// Rounds toward zero: with 0.6 ms left it gives 0, which the callers take as time up.
int milliseconds_left(std::chrono::steady_clock::time_point end) {
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(
               end - std::chrono::steady_clock::now())
        .count();
}

}  // namespace

bool PtyTerminal::start(const std::vector<std::string> &argv, int width, int height,
                        const std::vector<std::string> &environment) {
    columns = width;
    rows = height;
    winsize size = {};
    size.ws_col = (unsigned short)width;
    size.ws_row = (unsigned short)height;
    // The child gets the terminal as its standard streams, with the size already set when the
    // program first asks.
    child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        for (const std::string &change : environment) {
            // "NAME=value" sets a variable; a bare "NAME" removes it from the child's environment.
            size_t equals = change.find('=');
            if (equals == std::string::npos)
                unsetenv(change.c_str());
            else
                setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
        }
        std::vector<char *> args;
        // A cross build's program runs under its emulator.
        static char emulator[] = SONAVEL_TEST_EMULATOR;
        // The emulator becomes args[0], the file executed, and the program's path moves up to be
        // its first argument.
        if (emulator[0] != '\0') args.push_back(emulator);
        for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        // execv returns only on failure. _exit then leaves without running the exit handlers or
        // flushing the buffers copied from the test process.
        execv(args[0], args.data());
        _exit(127);
    }
    return child > 0;
}

// False means the terminal has closed or failed; a timeout still gives true, so callers keep their
// own deadline.
bool PtyTerminal::read_some(int milliseconds) {
    pollfd readable = {master, POLLIN, 0};
    if (poll(&readable, 1, milliseconds) <= 0) return true;
    char bytes[4096];
    ssize_t count = read(master, bytes, sizeof bytes);
    if (count <= 0) return false;
    output.append(bytes, (size_t)count);
    return true;
}

// Earlier output counts too: pass from to skip text that has already matched.
bool PtyTerminal::read_until(const std::string &text, int milliseconds, size_t from) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (output.find(text, from) == std::string::npos) {
        int left = milliseconds_left(end);
        if (left <= 0 || !read_some(left)) return output.find(text, from) != std::string::npos;
    }
    return true;
}

// Finds text within one row, even if it was drawn in pieces. After the terminal closes, the screen
// is checked once more.
bool PtyTerminal::screen_until(const std::string &text, int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (bool open = true;;) {
        for (const std::string &row : screen())
            if (row.find(text) != std::string::npos) return true;
        int left = milliseconds_left(end);
        if (left <= 0 || !open) return false;
        open = read_some(left);
    }
}

void PtyTerminal::send(const std::string &keys) {
    ssize_t written = write(master, keys.data(), keys.size());
    (void)written;
}

void PtyTerminal::resize(int width, int height) {
    columns = width;
    rows = height;
    winsize size = {};
    size.ws_col = (unsigned short)width;
    size.ws_row = (unsigned short)height;
    ioctl(master, TIOCSWINSZ, &size);
}

// Replays the whole output from the start at the current size, so a resize also lays out older
// output anew.
std::vector<std::string> PtyTerminal::screen() const {
    int width = columns > 0 ? columns : 80, height = rows > 0 ? rows : 24;
    std::vector<std::string> cells((size_t)height, std::string((size_t)width, ' '));
    int row = 0, column = 0;
    for (size_t i = 0; i < output.size(); i++) {
        unsigned char byte = (unsigned char)output[i];
        if (byte == 0x1b && i + 1 < output.size() && output[i + 1] == '[') {
            size_t end = i + 2;
            while (end < output.size() && !(output[end] >= 0x40 && output[end] <= 0x7e)) end++;
            // The sequence has not fully arrived; a later call replays it complete.
            if (end == output.size()) break;
            std::string parameters = output.substr(i + 2, end - i - 2);
            char final = output[end];
            if (final == 'H') {
                // Positions count from 1: "5;10" gives row 4, column 9, and empty parameters give
                // the top left corner.
                int r = 1, c = 1;
                if (sscanf(parameters.c_str(), "%d;%d", &r, &c) < 1) r = 1;
                row = r - 1;
                column = c - 1;
            } else if (final == 'J' && parameters == "2") {
                // Clearing leaves the cursor where it is.
                for (std::string &line : cells) line.assign((size_t)width, ' ');
            }
            i = end;
        } else if (byte == '\r') {
            column = 0;
        } else if (byte == '\n') {
            row++;
        } else if (byte >= 0x20 && byte != 0x7f) {
            // Wrapping waits for the next character, so a full row followed by a carriage return
            // stays on its row.
            if (column >= width) {
                column = 0;
                row++;
            }
            if (row >= 0 && row < height && column >= 0)
                cells[(size_t)row][(size_t)column] = (char)byte;
            column++;
        }
        // There is no scrolling: further lines overwrite the last row.
        if (row >= height) row = height - 1;
    }
    return cells;
}

// Gives the exit code, -1 if a signal ended the program, or -2 if it had to be killed here.
int PtyTerminal::finish() {
    int status = 0;
    for (int i = 0; i < 5000; i++) {
        if (waitpid(child, &status, WNOHANG) == child) {
            read_until("\x01never", 100);  // what it wrote last
            // The pid is reaped and may be reused, so the destructor must not signal it.
            child = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (!read_until("\x01never", 1)) usleep(1000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    child = -1;
    return -2;
}

PtyTerminal::~PtyTerminal() {
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (master >= 0) close(master);
}
