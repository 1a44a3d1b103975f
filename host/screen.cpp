// Screen decoding: each 7x8 cell is matched against the console's font. A cell
// holding one colour is a space; a cell of two colours matches the glyph whose
// 7 visible columns set exactly the pixels of one of them (the other is then the
// background). Printable ASCII wins over other glyphs of the same shape.
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "host/host_display.h"
#include "host/host_screen.h"

namespace {

constexpr int kCellWidth = 7;
constexpr int kCellHeight = 8;
constexpr uint64_t kCellMask = (1ull << (kCellWidth * kCellHeight)) - 1;

// The font and its shapes: set once by the host's main thread (or a test)
// before decoding; the shape table is built on first use under its mutex.
std::atomic<HostGlyphSource> screen_glyphs{nullptr};
std::mutex screen_shapes_mutex;
std::unordered_map<uint64_t, unsigned char> screen_shapes;  // 7x8 shape -> character
HostGlyphSource screen_shapes_font = nullptr;

uint64_t glyph_shape(const uint8_t *rows) {
    uint64_t shape = 0;
    for (int y = 0; y < kCellHeight; y++)
        for (int x = 0; x < kCellWidth; x++)
            if (rows[y] & (0x80 >> x)) shape |= 1ull << (y * kCellWidth + x);
    return shape;
}

bool printable(unsigned char c) {
    return c >= 0x20 && c < 0x7F;
}

const std::unordered_map<uint64_t, unsigned char> &shapes(HostGlyphSource glyphs) {
    std::lock_guard<std::mutex> guard(screen_shapes_mutex);
    if (screen_shapes_font != glyphs) {
        screen_shapes.clear();
        screen_shapes_font = glyphs;
        for (int c = 0; c < 256 && glyphs != nullptr; c++) {
            uint64_t shape = glyph_shape(glyphs((unsigned char)c));
            auto found = screen_shapes.find(shape);
            if (found == screen_shapes.end() || (!printable(found->second) && printable(c)))
                screen_shapes[shape] = (unsigned char)c;
        }
    }
    return screen_shapes;
}

HostScreenCell decode_cell(const HostFrame &frame, int column, int row,
                           const std::unordered_map<uint64_t, unsigned char> &table) {
    int x0 = column * kCellWidth, y0 = row * kCellHeight;
    uint32_t first = host_frame_pixel(frame, x0, y0);
    uint32_t other = first;
    bool two = false;
    uint64_t same_as_first = 0;
    for (int y = 0; y < kCellHeight; y++) {
        for (int x = 0; x < kCellWidth; x++) {
            uint32_t pixel = host_frame_pixel(frame, x0 + x, y0 + y);
            if (pixel == first) {
                same_as_first |= 1ull << (y * kCellWidth + x);
            } else if (!two) {
                other = pixel;
                two = true;
            } else if (pixel != other) {
                return {'?', first, first};  // more than two colours: no glyph
            }
        }
    }
    if (!two) return {' ', first, first};
    // Most glyphs leave their top-left pixel clear: try the first colour as background.
    auto as_background = table.find(~same_as_first & kCellMask);
    auto as_foreground = table.find(same_as_first);
    bool back_ok = as_background != table.end(), fore_ok = as_foreground != table.end();
    if (back_ok &&
        (printable(as_background->second) || !fore_ok || !printable(as_foreground->second)))
        return {printable(as_background->second) ? (char)as_background->second : '?', other, first};
    if (fore_ok)
        return {printable(as_foreground->second) ? (char)as_foreground->second : '?', first, other};
    return {'?', other, first};
}

bool write_file(const char *path, const void *data, size_t size, std::string *error) {
    FILE *out = fopen(path, "wb");
    if (out == nullptr || fwrite(data, 1, size, out) != size) {
        *error = std::string("cannot write ") + path + ": " + strerror(errno);
        if (out != nullptr) fclose(out);
        return false;
    }
    if (fclose(out) != 0) {
        *error = std::string("cannot write ") + path;
        return false;
    }
    return true;
}

}  // namespace

void host_screen_set_glyph_source(HostGlyphSource glyphs) {
    screen_glyphs.store(glyphs);
}

void host_screen_decode(HostScreenCell (*cells)[HOST_SCREEN_COLUMNS]) {
    const auto &table = shapes(screen_glyphs.load());
    HostFrame frame = host_display_frame();
    for (int row = 0; row < HOST_SCREEN_ROWS; row++)
        for (int column = 0; column < HOST_SCREEN_COLUMNS; column++)
            cells[row][column] = decode_cell(frame, column, row, table);
}

std::string host_screen_text() {
    static HostScreenCell cells[HOST_SCREEN_ROWS][HOST_SCREEN_COLUMNS];
    static std::mutex cells_mutex;
    std::lock_guard<std::mutex> guard(cells_mutex);
    host_screen_decode(cells);
    std::string text;
    text.reserve(HOST_SCREEN_ROWS * (HOST_SCREEN_COLUMNS + 1));
    for (int row = 0; row < HOST_SCREEN_ROWS; row++) {
        for (int column = 0; column < HOST_SCREEN_COLUMNS; column++)
            text += cells[row][column].character;
        text += '\n';
    }
    return text;
}

bool host_screen_write_text(const char *path, std::string *error) {
    std::string text = host_screen_text();
    return write_file(path, text.data(), text.size(), error);
}
