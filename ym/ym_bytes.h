// Bounds-checked reading of the big- and little-endian fields of YM files.
// A read past the end sets `failed` and yields 0, so a reader can check once
// after a group of fields instead of before every byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct YmCursor {
    const uint8_t *data;
    size_t size;
    size_t pos;
    bool failed;
};

inline YmCursor ym_cursor(const uint8_t *data, size_t size) {
    return YmCursor{data, size, 0, false};
}

inline size_t ym_cursor_left(const YmCursor *c) {
    return c->failed ? 0 : c->size - c->pos;
}

inline bool ym_cursor_take(YmCursor *c, size_t count) {
    if (c->failed || count > c->size - c->pos) {
        c->failed = true;
        return false;
    }
    c->pos += count;
    return true;
}

inline uint32_t ym_cursor_u8(YmCursor *c) {
    return ym_cursor_take(c, 1) ? c->data[c->pos - 1] : 0;
}

inline uint32_t ym_cursor_u16be(YmCursor *c) {
    if (!ym_cursor_take(c, 2)) return 0;
    const uint8_t *p = c->data + c->pos - 2;
    return (uint32_t(p[0]) << 8) | p[1];
}

inline uint32_t ym_cursor_u32be(YmCursor *c) {
    if (!ym_cursor_take(c, 4)) return 0;
    const uint8_t *p = c->data + c->pos - 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline uint32_t ym_read_u16le(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

inline uint32_t ym_read_u32le(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
