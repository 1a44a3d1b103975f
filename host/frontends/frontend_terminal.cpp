// Terminal front end: the text grid decoded from the frame buffer, drawn with
// its colours where it changed; keys read in raw mode. A terminal reports no
// key releases, so each key that arrives is a press and its release (a held
// key repeats as the terminal repeats it). A terminal too small for the grid
// shows a notice instead until it is made large enough. The terminal is
// restored on every way out.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "host/frontends/host_code_page.h"
#include "host/frontends/host_frontend.h"
#include "host/frontends/host_keymap.h"
#include "host/frontends/host_keys.h"
#include "host/frontends/host_screen.h"
#include "host/frontends/host_title.h"
#include "host/services/host_thread.h"
#include "host/services/host_volume.h"

namespace {

constexpr int kRedrawMilliseconds = 33;
constexpr int kSequenceMilliseconds = 100;  // the longest wait for the rest of a key's sequence
const char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
const char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// Owned by the process's main thread (the terminal loop); the saved settings
// are also read by the restore, which signal handlers may run.
struct termios terminal_saved;
struct termios terminal_raw_settings;
// The exit may run on any thread: it clears terminal_raw, then waits for a
// redraw in progress (terminal_drawing) so nothing is drawn after it leaves.
std::atomic<int> terminal_raw{0};
std::atomic<int> terminal_drawing{0};
volatile sig_atomic_t terminal_resumed = 0;  // set by the resume after a stop: draw all again
volatile sig_atomic_t terminal_resized = 1;  // set by SIGWINCH: look at the size again
bool terminal_fits = true;
bool terminal_truecolor = false;
HostScreenCell terminal_shown[HOST_SCREEN_ROWS][HOST_SCREEN_COLUMNS];
HostScreenCell terminal_now[HOST_SCREEN_ROWS][HOST_SCREEN_COLUMNS];
bool terminal_drawn = false;
int terminal_rows = 0;  // as last measured; 0 when the terminal does not say

// The level and HOLD shown in the terminal's title and, where the terminal has
// a row below the grid, on that row. The level comes from whichever thread
// changed it; the loop shows it for a moment.
constexpr int kLevelShownMilliseconds = 1500;
std::atomic<int> terminal_new_level{0};
std::atomic<int> terminal_level_changes{0};
int terminal_level_seen = 0;       // changes taken by the loop
int terminal_level_shown = -1;     // the level shown, -1 for none
long terminal_level_until = 0;     // monotonic milliseconds
std::string terminal_title_shown;  // the title last set

void terminal_restore() {
    if (!terminal_raw.exchange(0)) return;
    // Bounded: a signal that lands on the drawing thread itself cannot wait for it.
    for (int i = 0; i < 100 && terminal_drawing.load(); i++) {
        timespec moment = {0, 1000000};
        nanosleep(&moment, nullptr);
    }
    ssize_t ignored = write(STDOUT_FILENO, kLeave, sizeof kLeave - 1);
    (void)ignored;
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal_saved);
}

void terminal_enter() {
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal_raw_settings);
    terminal_raw.store(1);
    ssize_t ignored = write(STDOUT_FILENO, kEnter, sizeof kEnter - 1);
    (void)ignored;
}

void terminal_signal(int signal_number) {
    terminal_restore();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Ctrl-Z: hand the shell its terminal back while stopped, take it again on
// resuming.
void terminal_stop(int) {
    int saved_errno = errno;
    bool was_raw = terminal_raw != 0;
    terminal_restore();
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);  // stops here until continued
    signal(SIGTSTP, terminal_stop);
    if (was_raw) {
        terminal_enter();
        terminal_resumed = 1;
    }
    errno = saved_errno;
}

void key(int code) {
    if (code >= 'A' && code <= 'Z') code += 'a' - 'A';
    for (int i = 0; i < host_key_binding_count; i++)
        if (host_key_bindings[i].terminal_key == code)
            host_key_tap(HOST_INPUT_KEYBOARD, host_key_bindings[i].kind, host_key_bindings[i].mask);
}

// Whether the bytes end inside an escape sequence (ESC, ESC [ or ESC O, or
// ESC [ with parameters but no final byte yet).
bool ends_in_sequence(const unsigned char *bytes, ssize_t count) {
    ssize_t start = count - 1;
    while (start >= 0 && bytes[start] != 0x1b) start--;
    if (start < 0) return false;
    if (start == count - 1) return true;
    if (bytes[start + 1] == 'O') return start + 2 == count;
    if (bytes[start + 1] != '[') return false;
    for (ssize_t i = start + 2; i < count; i++)
        if (bytes[i] >= 0x40 && bytes[i] <= 0x7e) return false;
    return true;
}

// Turns the bytes read into keys: plain bytes, and the escape sequences of the
// arrows and Home; a lone escape is the Escape key.
// False once the input has ended (then only the screen is kept up to date).
bool read_keys() {
    unsigned char bytes[512];
    ssize_t count = read(STDIN_FILENO, bytes, 256);
    if (count == 0) return false;
    // A sequence split between two reads is not an Escape press (that would
    // leave the program): wait a moment for the rest of it.
    while (count > 0 && (size_t)count < sizeof bytes && ends_in_sequence(bytes, count)) {
        pollfd more = {STDIN_FILENO, POLLIN, 0};
        if (poll(&more, 1, kSequenceMilliseconds) <= 0) break;
        ssize_t got = read(STDIN_FILENO, bytes + count, sizeof bytes - (size_t)count);
        if (got <= 0) break;
        count += got;
    }
    for (ssize_t i = 0; i < count; i++) {
        if (bytes[i] != 0x1b) {
            key(bytes[i]);
            continue;
        }
        if (i + 2 < count && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
            unsigned char final = bytes[i + 2];
            int code = final == 'A'   ? HOST_TERMINAL_UP
                       : final == 'B' ? HOST_TERMINAL_DOWN
                       : final == 'C' ? HOST_TERMINAL_RIGHT
                       : final == 'D' ? HOST_TERMINAL_LEFT
                       : final == 'H' ? HOST_TERMINAL_HOME_KEY
                                      : 0;
            i += 2;
            // Skip the rest of a longer sequence (such as ESC [ 1 ~).
            while (code == 0 && i < count && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) i++;
            if (code == 0 && i < count && bytes[i] == '~' && bytes[i - 1] == '1')
                code = HOST_TERMINAL_HOME_KEY;
            if (code != 0) key(code);
            continue;
        }
        key(HOST_TERMINAL_ESCAPE);
    }
    return true;
}

void add_colour(std::string &out, bool background, uint32_t abgr) {
    unsigned r = abgr & 0xFF, g = (abgr >> 8) & 0xFF, b = (abgr >> 16) & 0xFF;
    char text[32];
    if (terminal_truecolor) {
        snprintf(text, sizeof text, "\x1b[%d;2;%u;%u;%um", background ? 48 : 38, r, g, b);
    } else {
        unsigned index =
            16 + 36 * ((r * 5 + 127) / 255) + 6 * ((g * 5 + 127) / 255) + (b * 5 + 127) / 255;
        snprintf(text, sizeof text, "\x1b[%d;5;%um", background ? 48 : 38, index);
    }
    out += text;
}

void terminal_level(int level) {
    terminal_new_level.store(level, std::memory_order_relaxed);
    terminal_level_changes.fetch_add(1, std::memory_order_release);
}

long now_milliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// The title (OSC 2) when it changed, and the row under the grid when there is one.
void add_title(std::string &out) {
    int changes = terminal_level_changes.load(std::memory_order_acquire);
    long now = now_milliseconds();
    if (changes != terminal_level_seen) {
        terminal_level_seen = changes;
        terminal_level_shown = terminal_new_level.load(std::memory_order_relaxed);
        terminal_level_until = now + kLevelShownMilliseconds;
    } else if (terminal_level_shown >= 0 && now >= terminal_level_until) {
        terminal_level_shown = -1;
    }
    std::string title = host_title_text(terminal_level_shown, host_volume_hold());
    if (terminal_drawn && title == terminal_title_shown) return;
    terminal_title_shown = title;
    out += "\x1b]2;" + title + "\x07";
    if (terminal_rows > HOST_SCREEN_ROWS) {
        char row[32];
        snprintf(row, sizeof row, "\x1b[0m\x1b[%d;1H\x1b[2K", HOST_SCREEN_ROWS + 1);
        out += row;
        out += title;
    }
}

void terminal_winch(int) {
    terminal_resized = 1;
}

void write_out(const std::string &out) {
    terminal_drawing.store(1);
    for (size_t done = 0; terminal_raw.load() && done < out.size();) {
        ssize_t written = write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += (size_t)written;
    }
    terminal_drawing.store(0);
}

// Looks at the terminal's size: a size too small for the grid gets the notice
// (naming both sizes) on a blank screen, one that fits gets the grid drawn whole.
// A terminal that reports no size is taken to fit.
void measure() {
    winsize size = {};
    bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    terminal_fits =
        !known || (size.ws_col >= HOST_SCREEN_COLUMNS && size.ws_row >= HOST_SCREEN_ROWS);
    terminal_rows = known ? size.ws_row : 0;
    terminal_drawn = false;
    std::string out = "\x1b[0m\x1b[2J\x1b[H";
    if (!terminal_fits) {
        char notice[160];
        snprintf(notice, sizeof notice,
                 "Sonavel needs a terminal of at least %dx%d; this one is %dx%d.\r\n"
                 "Make it larger to go on (Escape leaves).",
                 HOST_SCREEN_COLUMNS, HOST_SCREEN_ROWS, size.ws_col, size.ws_row);
        out += notice;
    }
    write_out(out);
}

void redraw() {
    if (terminal_resumed) {
        terminal_resumed = 0;
        terminal_resized = 1;
    }
    if (terminal_resized) {
        terminal_resized = 0;
        measure();
    }
    if (!terminal_fits) return;
    host_screen_decode(terminal_now);
    std::string out;
    bool have_colour = false;
    uint32_t foreground = 0, background = 0;
    int cursor_row = -1, cursor_column = -1;
    for (int row = 0; row < HOST_SCREEN_ROWS; row++) {
        for (int column = 0; column < HOST_SCREEN_COLUMNS; column++) {
            const HostScreenCell &cell = terminal_now[row][column];
            const HostScreenCell &old = terminal_shown[row][column];
            if (terminal_drawn && cell.glyph == old.glyph && cell.foreground == old.foreground &&
                cell.background == old.background)
                continue;
            if (row != cursor_row || column != cursor_column) {
                char move[24];
                snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
                out += move;
            }
            // A space shows no foreground: keep the current one.
            bool keep_foreground = have_colour && cell.character == ' ';
            if (!keep_foreground && (!have_colour || cell.foreground != foreground))
                add_colour(out, false, cell.foreground);
            if (!have_colour || cell.background != background)
                add_colour(out, true, cell.background);
            have_colour = true;
            if (!keep_foreground) foreground = cell.foreground;
            background = cell.background;
            // The glyph the window draws, in the terminal's UTF-8.
            out += host_code_page_utf8(cell.glyph);
            cursor_row = row;
            cursor_column = column + 1;
            terminal_shown[row][column] = cell;
        }
    }
    add_title(out);
    terminal_drawn = true;
    write_out(out);
}

bool terminal_open(const HostFrontendSettings &, std::string *error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        *error = "not a terminal";
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &terminal_saved) != 0) {
        *error = std::string("cannot use the terminal: ") + strerror(errno);
        return false;
    }
    const char *colour = getenv("COLORTERM");
    terminal_truecolor = colour != nullptr && (strstr(colour, "truecolor") != nullptr ||
                                               strstr(colour, "24bit") != nullptr);
    terminal_raw_settings = terminal_saved;
    // Keep ISIG: Ctrl-C still interrupts and Ctrl-Z still stops.
    terminal_raw_settings.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    terminal_raw_settings.c_iflag &= ~(tcflag_t)(IXON | ICRNL);
    terminal_raw_settings.c_cc[VMIN] = 0;
    terminal_raw_settings.c_cc[VTIME] = 0;
    host_exit_set_restore(terminal_restore);
    host_volume_set_listener(terminal_level);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT})
        signal(signal_number, terminal_signal);
    signal(SIGTSTP, terminal_stop);
    // Resizes are the terminal loop's alone: the system's threads, started
    // after this, inherit the block, and the loop lifts it for itself.
    struct sigaction resize = {};
    resize.sa_handler = terminal_winch;
    resize.sa_flags = SA_RESTART;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &winch, nullptr);
    terminal_enter();
    return true;
}

[[noreturn]] void terminal_run() {
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    pthread_sigmask(SIG_UNBLOCK, &winch, nullptr);
    bool input_open = true;
    for (;;) {
        pollfd input = {input_open ? STDIN_FILENO : -1, POLLIN, 0};
        if (poll(&input, 1, kRedrawMilliseconds) > 0 && input.revents != 0)
            input_open = read_keys();
        redraw();
    }
}

}  // namespace

const HostFrontend host_terminal_frontend = {"terminal", terminal_open, terminal_run, true};
