#include "codecs/ogg/ogg_stream_end.h"

#include <stdlib.h>
#include <string.h>

#include "sce/io.h"

// The longest Ogg page: a 27-byte header, 255 lacing values of 255 bytes each.
#define OGG_MAX_PAGE 65307u
#define OGG_PAGE_HEADER 27u
// The padding is measured window by window. A window this long that lies
// inside the stream always holds a page's capture pattern, so whether a
// window is all zeros tells which side of the stream's end it lies on.
#define OGG_SCAN_WINDOW 65536u

uint32_t ogg_page_checksum(const uint8_t *page, size_t length) {
    static uint32_t table[256];
    static bool table_ready = false;
    if (!table_ready) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; bit++) r = r & 0x80000000u ? r << 1 ^ 0x04C11DB7u : r << 1;
            table[i] = r;
        }
        table_ready = true;
    }
    uint32_t crc = 0;
    for (size_t i = 0; i < length; i++) {
        uint8_t byte = i >= 22 && i < 26 ? 0 : page[i];
        crc = crc << 8 ^ table[(crc >> 24 ^ byte) & 0xFF];
    }
    return crc;
}

static bool ogg_read_at(int handle, uint32_t at, uint8_t *data, uint32_t length) {
    if (sceIoLseek32(handle, (int)at, PSP_SEEK_SET) != (int)at) return false;
    uint32_t done = 0;
    while (done < length) {
        int got = sceIoRead(handle, data + done, length - done);
        if (got <= 0) return false;
        done += (uint32_t)got;
    }
    return true;
}

// The index of the last nonzero byte of [at, at + length), or -1 when all are
// zero. A failed read counts as data, so the search stops there.
static int64_t ogg_last_nonzero(int handle, uint32_t at, uint32_t length, uint8_t *scratch) {
    if (!ogg_read_at(handle, at, scratch, length)) return (int64_t)at + length - 1;
    for (uint32_t i = length; i-- > 0;)
        if (scratch[i] != 0) return (int64_t)at + i;
    return -1;
}

// The first window of the run of all-zero windows that ends the file (the
// window count when the last window holds data), by bisection: windows
// inside the stream hold data, windows in the padding do not.
static uint32_t ogg_first_zero_window(int handle, uint32_t size, uint8_t *scratch) {
    uint32_t windows = (size + OGG_SCAN_WINDOW - 1) / OGG_SCAN_WINDOW;
    auto zero = [&](uint32_t w) {
        uint32_t at = w * OGG_SCAN_WINDOW;
        uint32_t length = size - at < OGG_SCAN_WINDOW ? size - at : OGG_SCAN_WINDOW;
        return ogg_last_nonzero(handle, at, length, scratch) < 0;
    };
    if (!zero(windows - 1)) return windows;
    int64_t data = -1;              // a window known to hold data (-1: before the file)
    int64_t padding = windows - 1;  // a window known to be zeros, with zeros after it
    while (padding - data > 1) {
        int64_t middle = (data + padding) / 2;
        if (zero((uint32_t)middle))
            padding = middle;
        else
            data = middle;
    }
    return (uint32_t)padding;
}

// The end of the page that holds byte `last` (the last nonzero byte), or 0
// when no intact page does. `region` holds the file's bytes from `start`.
static uint32_t ogg_end_of_page_at(const uint8_t *region, uint32_t start, uint32_t length,
                                   uint32_t last) {
    // A page that holds `last` starts at most one page length before it.
    uint32_t earliest = last >= start + OGG_MAX_PAGE ? last - OGG_MAX_PAGE + 1 : start;
    for (int64_t candidate = (int64_t)last - 3; candidate >= (int64_t)earliest; candidate--) {
        uint32_t at = (uint32_t)candidate;
        const uint8_t *page = region + (at - start);
        uint32_t room = start + length - at;
        if (room < OGG_PAGE_HEADER || memcmp(page, "OggS", 4) != 0 || page[4] != 0) continue;
        uint32_t segments = page[26];
        uint32_t page_length = OGG_PAGE_HEADER + segments;
        if (room < page_length) continue;
        for (uint32_t s = 0; s < segments; s++) page_length += page[OGG_PAGE_HEADER + s];
        uint32_t stored = (uint32_t)page[22] | (uint32_t)page[23] << 8 | (uint32_t)page[24] << 16 |
                          (uint32_t)page[25] << 24;
        if (room >= page_length && ogg_page_checksum(page, page_length) == stored)
            // An intact page that ends before `last`: what follows it is not
            // a stream, and the file is left as it is.
            return at + page_length > last ? at + page_length : 0;
    }
    return 0;
}

uint32_t ogg_stream_end(int handle, uint32_t size) {
    if (size == 0) return 0;
    uint8_t last_byte = 0;
    if (!ogg_read_at(handle, size - 1, &last_byte, 1) || last_byte != 0) return size;
    uint8_t *scratch = (uint8_t *)malloc(2 * OGG_SCAN_WINDOW);
    if (scratch == nullptr) return size;
    uint32_t end = size;
    // The last nonzero byte: behind the first window of the zero run, read
    // backwards window by window (one or two for a padded stream).
    uint64_t from = (uint64_t)ogg_first_zero_window(handle, size, scratch) * OGG_SCAN_WINDOW;
    uint32_t scan_end = from < size ? (uint32_t)from : size;
    int64_t last = -1;
    while (last < 0 && scan_end > 0) {
        uint32_t length = scan_end < OGG_SCAN_WINDOW ? scan_end : OGG_SCAN_WINDOW;
        last = ogg_last_nonzero(handle, scan_end - length, length, scratch);
        scan_end -= length;
    }
    if (last >= 0) {
        // The bytes from one page length before it to one page length after.
        uint32_t at = (uint32_t)last;
        uint32_t start = at >= OGG_MAX_PAGE ? at - OGG_MAX_PAGE + 1 : 0;
        uint32_t length = size - start < 2 * OGG_SCAN_WINDOW ? size - start : 2 * OGG_SCAN_WINDOW;
        if (ogg_read_at(handle, start, scratch, length)) {
            uint32_t page_end = ogg_end_of_page_at(scratch, start, length, at);
            if (page_end != 0) end = page_end;
        }
    }
    free(scratch);
    return end;
}
