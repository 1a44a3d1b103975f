// Reading the text console back from the frame buffer: the decoded grid for
// the terminal front end, the text dumps and the tests; and PNG dumps.
#pragma once

#include <stdint.h>

#include <string>

#include "host/host_only.h"

#define HOST_SCREEN_COLUMNS 68
#define HOST_SCREEN_ROWS 34

// The font the console draws with: 8 rows, bit 7 the leftmost pixel.
using HostGlyphSource = const uint8_t *(*)(unsigned char character);
void host_screen_set_glyph_source(HostGlyphSource glyphs);

struct HostScreenCell {
    char character;       // ' ' for a cell of one colour, '?' when no printable glyph matches
    unsigned char glyph;  // the font's code of the glyph shown (' ' and '?' as above otherwise)
    uint32_t foreground;  // A-B-G-R as in the frame buffer
    uint32_t background;
};

// Decodes the whole grid from the frame buffer shown now.
void host_screen_decode(HostScreenCell (*cells)[HOST_SCREEN_COLUMNS]);
// The grid as 34 lines of exactly 68 characters, each ending in '\n'.
std::string host_screen_text();

bool host_screen_write_text(const char *path, std::string *error);
bool host_screen_write_png(const char *path, std::string *error);
