// Screen decoding: each 7x8 cell is matched against the console's font. A cell
// holding one colour is a space; a cell of two colours matches the glyph whose
// 7 visible columns set exactly the pixels of one of them (the other is then the
// background). Printable ASCII wins over other glyphs of the same shape. When
// the glyph to the left left its 8th column in the cell (nothing was drawn over
// it), the cell is matched again without its first column.
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "host/frontends/host_screen.h"
#include "host/services/host_display.h"

namespace {

constexpr int kCellWidth = 7;
constexpr int kCellHeight = 8;

// A cell's shape over columns first_column to 6: one bit per pixel.
using ShapeTable = std::unordered_map<uint64_t, unsigned char>;

// The font and its shape tables: set once by the host's main thread (or a test)
// before decoding; the tables are built on first use under their mutex.
// shapes[0] covers all 7 columns; shapes[1] leaves out column 0, where the
// 8th column of the glyph to the left shows when nothing was drawn over it.
std::atomic<HostGlyphSource> screen_glyphs{nullptr};
std::mutex screen_shapes_mutex;
ShapeTable screen_shapes[2];
HostGlyphSource screen_shapes_font = nullptr;

uint64_t glyph_shape(const uint8_t *rows, int first_column) {
    uint64_t shape = 0;
    int bit = 0;
    for (int y = 0; y < kCellHeight; y++)
        for (int x = first_column; x < kCellWidth; x++, bit++)
            if (rows[y] & (0x80 >> x)) shape |= 1ull << bit;
    return shape;
}

bool printable(unsigned char c) {
    return c >= 0x20 && c < 0x7F;
}

const ShapeTable *shapes(HostGlyphSource glyphs) {
    std::lock_guard<std::mutex> guard(screen_shapes_mutex);
    if (screen_shapes_font != glyphs) {
        screen_shapes_font = glyphs;
        for (int first = 0; first < 2; first++) {
            ShapeTable &table = screen_shapes[first];
            table.clear();
            for (int c = 0; c < 256 && glyphs != nullptr; c++) {
                uint64_t shape = glyph_shape(glyphs((unsigned char)c), first);
                auto found = table.find(shape);
                if (found == table.end() || (!printable(found->second) && printable(c)))
                    table[shape] = (unsigned char)c;
            }
        }
    }
    return screen_shapes;
}

// Decodes the cell over columns first_column to 6; false when no glyph fits.
bool decode_columns(const HostFrame &frame, int column, int row, int first_column,
                    const ShapeTable &table, HostScreenCell *cell) {
    int x0 = column * kCellWidth, y0 = row * kCellHeight;
    int width = kCellWidth - first_column;
    uint64_t all = (1ull << (width * kCellHeight)) - 1;
    uint32_t first = host_frame_pixel(frame, x0 + first_column, y0);
    uint32_t other = first;
    bool two = false;
    uint64_t same_as_first = 0;
    int bit = 0;
    for (int y = 0; y < kCellHeight; y++) {
        for (int x = first_column; x < kCellWidth; x++, bit++) {
            uint32_t pixel = host_frame_pixel(frame, x0 + x, y0 + y);
            if (pixel == first) {
                same_as_first |= 1ull << bit;
            } else if (!two) {
                other = pixel;
                two = true;
            } else if (pixel != other) {
                return false;  // more than two colours: no glyph
            }
        }
    }
    if (!two) {
        *cell = {' ', ' ', first, first};
        return true;
    }
    // Most glyphs leave their top-left pixel clear: try the first colour as background.
    auto as_background = table.find(~same_as_first & all);
    auto as_foreground = table.find(same_as_first);
    bool back_ok = as_background != table.end(), fore_ok = as_foreground != table.end();
    if (back_ok &&
        (printable(as_background->second) || !fore_ok || !printable(as_foreground->second))) {
        unsigned char c = as_background->second;
        *cell = {printable(c) ? (char)c : '?', c, other, first};
        return true;
    }
    if (fore_ok) {
        unsigned char c = as_foreground->second;
        *cell = {printable(c) ? (char)c : '?', c, first, other};
        return true;
    }
    return false;
}

HostScreenCell decode_cell(const HostFrame &frame, int column, int row, const ShapeTable *tables) {
    HostScreenCell cell = {'?', '?', 0, 0};
    if (decode_columns(frame, column, row, 0, tables[0], &cell) && cell.character != '?')
        return cell;
    HostScreenCell narrow;
    if (decode_columns(frame, column, row, 1, tables[1], &narrow) && narrow.character != '?')
        return narrow;
    if (cell.foreground == 0 && cell.background == 0) {
        uint32_t background = host_frame_pixel(frame, column * kCellWidth + 1, row * kCellHeight);
        cell = {'?', '?', background, background};
    }
    return cell;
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
    const ShapeTable *tables = shapes(screen_glyphs.load());
    HostFrame frame = host_display_frame();
    for (int row = 0; row < HOST_SCREEN_ROWS; row++)
        for (int column = 0; column < HOST_SCREEN_COLUMNS; column++)
            cells[row][column] = decode_cell(frame, column, row, tables);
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
