// Reads the text console back from the frame buffer, cell by cell, for tests.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/console.h"
#include "sce/display.h"

// The character whose glyph fills the cell (its 7 visible columns), or '?'
// when no printable character matches; ' ' for a cell of one colour.
inline char screen_cell(int column, int row) {
    const uint32_t *frame = static_cast<const uint32_t *>(sceGeEdramGetAddr());
    const uint32_t *origin = frame + row * 8 * 512 + column * 7;
    for (int c = 32; c < 127; c++) {
        const uint8_t *glyph = console_glyph((unsigned char)c);
        bool match = true, have_set = false, have_clear = false;
        uint32_t set_colour = 0, clear_colour = 0;
        for (int y = 0; y < 8 && match; y++) {
            for (int x = 0; x < 7 && match; x++) {
                uint32_t pixel = origin[y * 512 + x];
                if (glyph[y] & (0x80 >> x)) {
                    if (!have_set) set_colour = pixel;
                    match = pixel == set_colour;
                    have_set = true;
                } else {
                    if (!have_clear) clear_colour = pixel;
                    match = pixel == clear_colour;
                    have_clear = true;
                }
            }
        }
        if (match && have_set && have_clear && set_colour == clear_colour) match = false;
        if (match) return (char)c;
    }
    return '?';
}

inline std::string screen_row(int row) {
    std::string text;
    for (int column = 0; column < CONSOLE_COLUMNS; column++) text += screen_cell(column, row);
    return text;
}

// The row without its trailing spaces.
inline std::string screen_row_trimmed(int row) {
    std::string text = screen_row(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}
