// Text console over the frame buffer: cursor, colours, printing, clearing.
#include "platform/console.h"

#include <stdarg.h>
#include <stdio.h>

#include <atomic>

#include "platform/sema_lock.h"
#include "sce/display.h"
#include "sce/thread.h"

extern const uint8_t console_font[256][8];

namespace {

constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 272;
constexpr int kLineStride = 512;  // pixels per frame-buffer line
constexpr int kCellWidth = 7;     // glyphs are 8 wide; the 8th column is overdrawn
constexpr int kCellHeight = 8;

// Console state, written by any thread that prints, always under console_sema.
SemaLock console_sema("console");
uint32_t *console_frame = nullptr;  // null until console_init
int console_x = 0;
int console_y = 0;
uint32_t console_text_colour = 0xFFFFFFFF;
uint32_t console_back_colour = 0;
ConsolePrintTap console_tap = nullptr;
// The thread that holds the console lock (0: none) and how many levels it
// holds: only its first level takes console_sema and only its last gives it
// back, which makes the lock recursive, and a thread the crash trap ends can
// hand back what it held (console_release_thread_locks). Only the holder
// writes either; another thread may read the holder's id, but never finds
// its own there. (No thread-local storage: the console has none.)
std::atomic<SceUID> console_holder{0};
int console_lock_depth = 0;

// Holds the console lock for one call, counted like console_lock.
class ConsoleGuard {
  public:
    ConsoleGuard() { console_lock(); }
    ~ConsoleGuard() { console_unlock(); }
    ConsoleGuard(const ConsoleGuard &) = delete;
    ConsoleGuard &operator=(const ConsoleGuard &) = delete;
};

void fill_lines_locked(int first_line, int line_count, uint32_t colour) {
    uint32_t *pixel = console_frame + first_line * kLineStride;
    for (int i = 0; i < line_count * kLineStride; i++) pixel[i] = colour;
}

void clear_row_locked(int row) {
    fill_lines_locked(row * kCellHeight, kCellHeight, console_back_colour);
}

void newline_locked() {
    console_x = 0;
    console_y++;
    if (console_y >= CONSOLE_ROWS) console_y = 0;
    clear_row_locked(console_y);
}

void draw_glyph_locked(unsigned char character) {
    const uint8_t *glyph = console_font[character];
    uint32_t *origin =
        console_frame + console_y * kCellHeight * kLineStride + console_x * kCellWidth;
    for (int row = 0; row < kCellHeight; row++) {
        uint32_t *pixel = origin + row * kLineStride;
        for (int column = 0; column < 8; column++)
            pixel[column] =
                (glyph[row] & (0x80 >> column)) ? console_text_colour : console_back_colour;
    }
}

void put_glyph_locked(unsigned char character) {
    draw_glyph_locked(character);
    console_x++;
    if (console_x >= CONSOLE_COLUMNS) newline_locked();
}

void put_char_locked(unsigned char character) {
    if (character == '\n') {
        newline_locked();
    } else if (character == '\t') {
        for (int i = 0; i < 5; i++) put_glyph_locked(' ');
    } else {
        put_glyph_locked(character);
    }
}

}  // namespace

void console_lock(void) {
    SceUID self = sceKernelGetThreadId();
    if (console_holder.load(std::memory_order_relaxed) != self) {
        console_sema.lock();
        console_holder.store(self, std::memory_order_relaxed);
    }
    console_lock_depth++;
}
void console_unlock(void) {
    if (--console_lock_depth > 0) return;
    console_holder.store(0, std::memory_order_relaxed);
    console_sema.unlock();
}

int console_release_thread_locks(void) {
    if (console_holder.load(std::memory_order_relaxed) != sceKernelGetThreadId()) return 0;
    int released = console_lock_depth;
    console_lock_depth = 1;
    console_unlock();
    return released;
}

void console_init(void) {
    ConsoleGuard guard;
    uint32_t *frame = static_cast<uint32_t *>(sceGeEdramGetAddr());
    sceDisplaySetMode(0, kScreenWidth, kScreenHeight);
    sceDisplaySetFrameBuf(frame, kLineStride, PSP_DISPLAY_PIXEL_FORMAT_8888,
                          PSP_DISPLAY_SETBUF_NEXTFRAME);
    console_frame = frame;
    if (console_frame == nullptr) return;
    fill_lines_locked(0, kScreenHeight, console_back_colour);
    console_x = 0;
    console_y = 0;
}

void console_clear(void) {
    ConsoleGuard guard;
    if (console_frame == nullptr) return;
    for (int row = 0; row < CONSOLE_ROWS; row++) clear_row_locked(row);
    console_x = 0;
    console_y = 0;
}

void console_set_xy(int column, int row) {
    ConsoleGuard guard;
    if (console_frame == nullptr) return;
    if (column >= 0 && column < CONSOLE_COLUMNS) console_x = column;
    if (row >= 0 && row < CONSOLE_ROWS) console_y = row;
}

int console_get_x(void) {
    ConsoleGuard guard;
    return console_x;
}

int console_get_y(void) {
    ConsoleGuard guard;
    return console_y;
}

void console_set_text_colour(uint32_t colour) {
    ConsoleGuard guard;
    console_text_colour = colour;
}

void console_set_back_colour(uint32_t colour) {
    ConsoleGuard guard;
    console_back_colour = colour;
}

void console_printf(const char *format, ...) {
    char text[CONSOLE_FORMAT_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    int formatted = vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (formatted <= 0) return;
    // Longer output is cut to the buffer, as on the console.
    size_t length = formatted < (int)sizeof text ? (size_t)formatted : sizeof text - 1;

    ConsoleGuard guard;
    if (console_frame == nullptr) return;
    int column = console_x, row = console_y;
    for (size_t i = 0; i < length; i++) put_char_locked((unsigned char)text[i]);
    if (console_tap != nullptr) console_tap(text, length, column, row);
}

const uint8_t *console_glyph(unsigned char character) {
    return console_font[character];
}

void console_set_print_tap(ConsolePrintTap tap) {
    ConsoleGuard guard;
    console_tap = tap;
}
