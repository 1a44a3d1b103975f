// Readers of the register-dump variants: YM2! and YM3! (14 interleaved
// registers, no header), YM3b (the same with a loop frame at the end) and
// YM5!/YM6! (header, digidrums, texts, 16 registers, "End!").
#include <string.h>

#include "ym/ym_bytes.h"
#include "ym/ym_chip.h"
#include "ym/ym_song.h"

#define YM_OLD_REGISTERS 14
#define YM_ATTR_INTERLEAVED 0x1u
#define YM_ATTR_DRUM_SIGNED 0x2u
#define YM_ATTR_DRUM_4BIT 0x4u

// Clocks and frame rates outside these ranges are damage, not music.
#define YM_MIN_CLOCK 100000u
#define YM_MAX_CLOCK 8000000u
#define YM_MAX_FRAME_RATE 1000u

// Copies `frame_count` frames of `registers` registers into song->frames
// (16 bytes per frame, the rest zero), undoing interleaving.
static void ym_store_frames(const uint8_t *data, uint32_t frame_count, int registers,
                            bool interleaved, YmSong *song) {
    song->frame_count = frame_count;
    song->frames.assign(size_t(frame_count) * YM_FRAME_REGISTERS, 0);
    for (uint32_t f = 0; f < frame_count; f++) {
        uint8_t *frame = &song->frames[size_t(f) * YM_FRAME_REGISTERS];
        for (int r = 0; r < registers; r++)
            frame[r] =
                interleaved ? data[size_t(r) * frame_count + f] : data[size_t(f) * registers + r];
    }
}

static const char *ym_read_old_dump(const uint8_t *data, size_t size, YmSong *song) {
    bool has_loop = memcmp(data, "YM3b", 4) == 0;
    size_t trailer = has_loop ? 4 : 0;
    if (size < 4 + trailer) return YM_TEXT_UNKNOWN_FORMAT;
    size_t body = size - 4 - trailer;
    // Every real file fills its frames exactly; anything else is a cut file.
    if (body == 0 || body % YM_OLD_REGISTERS != 0) return YM_TEXT_UNKNOWN_FORMAT;
    uint32_t frame_count = uint32_t(body / YM_OLD_REGISTERS);
    ym_store_frames(data + 4, frame_count, YM_OLD_REGISTERS, true, song);
    if (data[2] == '2') {
        song->type_name = "YM 2";
        song->effects = YM_EFFECTS_YM2;
    } else {
        song->type_name = has_loop ? "YM 3b (loop)" : "YM 3";
    }
    if (has_loop) {
        // The only little-endian number in YM files.
        uint32_t loop = ym_read_u32le(data + size - 4);
        song->loop_frame = loop < frame_count ? loop : 0;
    }
    song->author = "Unknown";
    return nullptr;
}

// Digidrum bytes become 4-bit levels. 8-bit samples take the level whose chip
// output is nearest to value / 255, following the chip's logarithmic curve.
static void ym_build_drum_map(uint32_t attributes, uint8_t map[256]) {
    for (int value = 0; value < 256; value++) {
        int byte = (attributes & YM_ATTR_DRUM_SIGNED) ? value ^ 0x80 : value;
        if (attributes & YM_ATTR_DRUM_4BIT) {
            map[value] = uint8_t(value & 0x0F);
            continue;
        }
        uint32_t target = uint32_t(byte) * YM_DAC_MAX / 255;
        uint32_t best_distance = UINT32_MAX;
        for (int level = 0; level < 16; level++) {
            uint32_t out = ym_chip_fixed_level_output(level);
            uint32_t distance = out > target ? out - target : target - out;
            if (distance < best_distance) best_distance = distance, map[value] = uint8_t(level);
        }
    }
}

static void ym_store_drum(const uint8_t *bytes, uint32_t length, const uint8_t map[256],
                          YmSong *song) {
    YmDrum drum = {uint32_t(song->drum_levels.size()), length};
    for (uint32_t i = 0; i < length; i++) song->drum_levels.push_back(map[bytes[i]]);
    song->drums.push_back(drum);
}

static const char *ym_read_new_dump(const uint8_t *data, size_t size, YmSong *song) {
    YmCursor c = ym_cursor(data, size);
    ym_cursor_take(&c, 4);
    if (!ym_read_check_string(&c)) return YM_TEXT_UNKNOWN_FORMAT;
    uint32_t frame_count = ym_cursor_u32be(&c);
    uint32_t attributes = ym_cursor_u32be(&c);
    uint32_t drum_count = ym_cursor_u16be(&c);
    uint32_t clock = ym_cursor_u32be(&c);
    uint32_t rate = ym_cursor_u16be(&c);
    uint32_t loop = ym_cursor_u32be(&c);
    uint32_t extra = ym_cursor_u16be(&c);
    ym_cursor_take(&c, extra);
    if (c.failed || frame_count == 0) return YM_TEXT_UNKNOWN_FORMAT;

    uint8_t drum_map[256];
    ym_build_drum_map(attributes, drum_map);
    for (uint32_t d = 0; d < drum_count; d++) {
        uint32_t length = ym_cursor_u32be(&c);
        size_t start = c.pos;
        if (!ym_cursor_take(&c, length)) return YM_TEXT_UNKNOWN_FORMAT;
        ym_store_drum(data + start, length, drum_map, song);
    }
    if (!ym_read_texts(&c, song)) return YM_TEXT_UNKNOWN_FORMAT;
    // The frame count decides, not the file size: a missing or damaged "End!"
    // after the frames is harmless, too few frames is not.
    if (uint64_t(frame_count) * YM_FRAME_REGISTERS > ym_cursor_left(&c))
        return YM_TEXT_UNKNOWN_FORMAT;
    ym_store_frames(data + c.pos, frame_count, YM_FRAME_REGISTERS,
                    (attributes & YM_ATTR_INTERLEAVED) != 0, song);

    bool ym6 = data[2] == '6';
    song->type_name = ym6 ? "YM 6" : "YM 5";
    song->effects = ym6 ? YM_EFFECTS_YM6 : YM_EFFECTS_YM5;
    song->clock = (clock >= YM_MIN_CLOCK && clock <= YM_MAX_CLOCK) ? clock : YM_DEFAULT_CLOCK;
    if (rate == 0 || rate > YM_MAX_FRAME_RATE) {
        song->has_time = false;  // played at the default rate, shown without times
        rate = YM_DEFAULT_FRAME_RATE;
    }
    song->frame_rate = rate;
    song->loop_frame = loop < frame_count ? loop : 0;
    return nullptr;
}

const char *ym_read_register_dump(const uint8_t *data, size_t size, YmSong *song) {
    song->kind = YM_KIND_REGISTERS;
    song->player_name = "YM2149 register player";
    if (data[2] == '5' || data[2] == '6') return ym_read_new_dump(data, size, song);
    return ym_read_old_dump(data, size, song);
}
