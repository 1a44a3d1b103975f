// Text console: 68 columns by 34 rows of 7x8-pixel cells drawn straight into
// the 480x272 frame buffer (32-bit pixels, bytes A B G R from high to low,
// 512 pixels per line), plus the crash dump.
//
// Every drawing call does nothing until console_init has run.
//
// Codecs print from the audio thread while the shell prints from the main
// thread. Each call is atomic on its own; a thread that positions the cursor
// and then prints wraps the pair in console_lock / console_unlock so that the
// two stay together.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "sce/exception.h"

#define CONSOLE_COLUMNS 68
#define CONSOLE_ROWS 34
#define CONSOLE_FORMAT_BUFFER_SIZE 2048

void console_init(void);
void console_clear(void);
void console_set_xy(int column, int row);
int console_get_x(void);
int console_get_y(void);
void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void console_set_text_colour(uint32_t colour);
void console_set_back_colour(uint32_t colour);

// Recursive lock held around a set-cursor-and-print sequence.
void console_lock(void);
void console_unlock(void);
// Hands back every level of the lock the calling thread holds. The crash trap
// calls it before ending a thread that faulted, perhaps inside a sequence, so
// that the other threads can go on printing.
int console_release_thread_locks(void);  // returns how many levels it gave back

// Crash screen: the handler runs on the faulting thread with the saved registers.
typedef void (*ConsoleCrashHandler)(PspExceptionFrame *registers);
void console_install_crash_handler(ConsoleCrashHandler handler);
void console_dump_exception(const PspExceptionFrame *registers);

// The 8x8 glyph of a character: 8 rows, bit 7 of each row byte is the leftmost pixel.
const uint8_t *console_glyph(unsigned char character);

// Host tools only: every text console_printf draws is also passed here, after
// drawing and under the console lock, with the cursor where it began (column,
// row); console_get_x/console_get_y tell where it ended. A tool can thus show
// the screen's text as plain text.
typedef void (*ConsolePrintTap)(const char *text, size_t length, int column, int row);
void console_set_print_tap(ConsolePrintTap tap);
