// Reading the console back from the frame buffer: the text grid and PNG dumps.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/frontends/host_screen.h"
#include "platform/console.h"

namespace {

// Splits the dump at its newlines. Text after the last newline would not be returned, so the check
// at the end compares start with the size: they match only if nothing is left over.
std::vector<std::string> grid_lines() {
    std::string text = host_screen_text();
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "the grid ends in a newline";
    return lines;
}

// The text must fit in HOST_SCREEN_COLUMNS: the subtraction is unsigned, so a longer one would
// wrap to a huge count and the string constructor would throw.
std::string padded(const std::string &text) {
    return text + std::string(HOST_SCREEN_COLUMNS - text.size(), ' ');
}

TEST(ScreenText, GridMatchesWhatTheConsolePrinted) {
    host_screen_set_glyph_source(console_glyph);
    console_init();
    console_printf("Hello, grid! 0123456789 ~{}|");
    console_set_xy(10, 5);
    console_printf("x");
    // White background, black text: the colours swap, the text stays.
    console_set_xy(0, 7);
    console_set_text_colour(0xFF000000);
    console_set_back_colour(0xFFFFFFFF);
    console_printf("Inverse");
    console_set_text_colour(0xFF00FF00);
    console_set_back_colour(0xFF800000);
    // No console_set_xy before this, so the text carries on behind "Inverse" and row 7 reads as
    // one string.
    console_printf(" green");
    console_set_back_colour(0);
    console_set_text_colour(0xFFFFFFFF);
    console_set_xy(0, 33);
    // The space ends the hex escape; a hex digit right after B2 would be read as part of it.
    console_printf("\xB2 last");

    std::vector<std::string> lines = grid_lines();
    ASSERT_EQ(lines.size(), (size_t)HOST_SCREEN_ROWS);
    for (const std::string &line : lines) EXPECT_EQ(line.size(), (size_t)HOST_SCREEN_COLUMNS);
    EXPECT_EQ(lines[0], padded("Hello, grid! 0123456789 ~{}|"));
    EXPECT_EQ(lines[5], padded("          x"));
    EXPECT_EQ(lines[7], padded("Inverse green"));
    EXPECT_EQ(lines[33], padded("? last"));  // a glyph outside printable ASCII
    EXPECT_EQ(lines[20], padded(""));
}

TEST(ScreenText, PngHoldsTheWholeFrame) {
    host_screen_set_glyph_source(console_glyph);
    console_init();
    console_set_back_colour(0x00332211);  // R 11, G 22, B 33
    console_clear();
    std::string path = testing::TempDir() + "/sonavel-screen-" + std::to_string(getpid()) + ".png";
    std::string error;
    ASSERT_TRUE(host_screen_write_png(path.c_str(), &error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    // 33 bytes are the 8-byte signature and the 25-byte IHDR chunk, 12 the length, type and CRC of
    // one more chunk. The fixed offsets up to 41 rely on this.
    ASSERT_GT(png.size(), 33u + 12u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    // PNG numbers are big-endian. The top byte is cast first because shifting a promoted int by 24
    // could reach the sign bit.
    auto be32 = [&](size_t at) {
        return (uint32_t)png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    };
    EXPECT_EQ(be32(16), 480u);
    EXPECT_EQ(be32(20), 272u);
    // The picture data: one filter byte per row, then RGB.
    size_t idat_length = be32(33);
    // IDAT has to follow IHDR directly: length at 33, type at 37, data from 41.
    ASSERT_EQ(std::string(png.begin() + 37, png.begin() + 41), "IDAT");
    std::vector<unsigned char> raw(272 * (1 + 480 * 3));
    // In: the room in raw; out: the bytes unpacked. Too much data fails the call, too little fails
    // the size comparison after it.
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_size, &png[41], idat_length), Z_OK);
    EXPECT_EQ(raw_size, raw.size());
    // Pixel 100 of the top row starts at 1 + 300 = 301. The bytes are compared without undoing a
    // row filter, so the row must be stored unfiltered.
    EXPECT_EQ(raw[1 + 3 * 100], 0x11);
    EXPECT_EQ(raw[2 + 3 * 100], 0x22);
    EXPECT_EQ(raw[3 + 3 * 100], 0x33);
    remove(path.c_str());
}

}  // namespace
