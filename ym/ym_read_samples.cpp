// Readers of the sample variants: the MIX1 digi-mix (blocks of one 8-bit
// sample stream) and the YMT1/YMT2 sample trackers (voices starting samples
// frame by frame).
#include "ym/ym_bytes.h"
#include "ym/ym_song.h"

// Reads the two sample-based variants into the song model, taking each field through a cursor in
// file order. Both readers pass the identifier and check string, then gather all sample bytes in
// song->pcm, which blocks and tracker samples address by offset. The players index that data
// without checking it again, so ranges, counts and rates are clamped or refused here. A refused
// song may already be partly filled.
#define YM_MIX_BLOCK_SIZE 12
#define YM_TRACKER_CELL_SIZE 4
#define YM_TRACKER_ATTR_INTERLEAVED 0x1u
// The repeat count 0xFFFF of a last block stands for "forever": with looping
// off the song ends after one pass, with looping on it starts again anyway.
#define YM_MIX_REPEAT_FOREVER 0xFFFF

const char *ym_read_mix(const uint8_t *data, size_t size, YmSong *song) {
    YmCursor c = ym_cursor(data, size);
    ym_cursor_take(&c, 4);
    if (!ym_read_check_string(&c)) return YM_TEXT_UNKNOWN_FORMAT;
    ym_cursor_u32be(&c);  // attributes: 1 in every known file, meaning unknown
    uint32_t sample_size = ym_cursor_u32be(&c);
    uint32_t block_count = ym_cursor_u32be(&c);
    // The product is taken in 64 bits because a large block_count times 12 would wrap in 32 bits
    // and pass the check.
    if (c.failed || block_count == 0 ||
        uint64_t(block_count) * YM_MIX_BLOCK_SIZE > ym_cursor_left(&c))
        return YM_TEXT_UNKNOWN_FORMAT;
    for (uint32_t b = 0; b < block_count; b++) {
        YmMixBlock block;
        block.start = ym_cursor_u32be(&c);
        block.length = ym_cursor_u32be(&c);
        block.repeats = ym_cursor_u16be(&c);
        block.rate = ym_cursor_u16be(&c);
        song->mix_blocks.push_back(block);
    }
    // The texts lie between the block table and the sample bytes, so they must be read before
    // c.pos marks the start of the samples.
    if (!ym_read_texts(&c, song) || sample_size == 0 || sample_size > ym_cursor_left(&c))
        return YM_TEXT_UNKNOWN_FORMAT;
    const int8_t *pcm = reinterpret_cast<const int8_t *>(data + c.pos);
    song->pcm.assign(pcm, pcm + sample_size);

    // Blocks reaching past the sample data are clamped; empty or rateless
    // blocks play nothing.
    uint64_t total_ms = 0;
    for (YmMixBlock &block : song->mix_blocks) {
        // The start is clamped first so that the subtraction below cannot wrap. With 1000 sample
        // bytes, start 900 and length 300 leave length 100; start 1200 becomes 1000 with length 0.
        if (block.start > sample_size) block.start = sample_size;
        if (block.length > sample_size - block.start) block.length = sample_size - block.start;
        if (block.rate == 0) block.length = 0;
        // A count of 0 must not stay: the player decrements before it tests, so 0 would wrap to
        // over four billion passes.
        if (block.repeats == 0 || block.repeats == YM_MIX_REPEAT_FOREVER) block.repeats = 1;
        if (block.length) total_ms += uint64_t(block.length) * block.repeats * 1000 / block.rate;
    }
    // If every block were empty, a looping player would cycle through them without ever producing
    // a sample. Each block's time is rounded down, so 7 bytes at 8000 Hz count as 0 ms.
    if (total_ms == 0) return YM_TEXT_UNKNOWN_FORMAT;
    song->kind = YM_KIND_MIX;
    song->type_name = "MIX1";
    song->player_name = "Digi-Mix player";
    song->has_time = true;
    song->frame_rate = 1000;  // MIX1 times are kept in milliseconds
    song->frame_count = uint32_t(total_ms > UINT32_MAX ? UINT32_MAX : total_ms);
    return nullptr;
}

const char *ym_read_tracker(const uint8_t *data, size_t size, YmSong *song) {
    bool second = data[3] == '2';
    YmCursor c = ym_cursor(data, size);
    ym_cursor_take(&c, 4);
    if (!ym_read_check_string(&c)) return YM_TEXT_UNKNOWN_FORMAT;
    uint32_t voices = ym_cursor_u16be(&c);
    uint32_t rate = ym_cursor_u16be(&c);
    uint32_t frame_count = ym_cursor_u32be(&c);
    uint32_t loop = ym_cursor_u32be(&c);
    uint32_t sample_count = ym_cursor_u16be(&c);
    uint32_t attributes = ym_cursor_u32be(&c);
    // The sampler holds a fixed array of YM_TRACKER_MAX_VOICES voices, so a larger count would run
    // past it.
    if (c.failed || voices == 0 || voices > YM_TRACKER_MAX_VOICES || frame_count == 0 ||
        !ym_read_texts(&c, song))
        return YM_TEXT_UNKNOWN_FORMAT;

    for (uint32_t s = 0; s < sample_count; s++) {
        uint32_t length = ym_cursor_u16be(&c);
        if (second) {
            ym_cursor_u16be(&c);  // meaning unknown
            ym_cursor_u16be(&c);
        }
        size_t start = c.pos;
        if (!ym_cursor_take(&c, length)) return YM_TEXT_UNKNOWN_FORMAT;
        YmTrackerSample sample = {uint32_t(song->pcm.size()), length};
        // YMT1 bytes are signed; YMT2 bytes are 7-bit unsigned around 64.
        for (uint32_t i = 0; i < length; i++) {
            uint8_t b = data[start + i];
            // For YMT2, 0 becomes -128, 64 becomes 0 and 127 becomes 126.
            song->pcm.push_back(second ? int8_t((b & 0x7F) * 2 - 128) : int8_t(b));
        }
        song->tracker_samples.push_back(sample);
    }
    uint64_t columns = uint64_t(voices) * YM_TRACKER_CELL_SIZE;
    if (columns * frame_count > ym_cursor_left(&c)) return YM_TEXT_UNKNOWN_FORMAT;
    const uint8_t *cells = data + c.pos;
    bool interleaved = (attributes & YM_TRACKER_ATTR_INTERLEAVED) != 0;
    song->tracker_cells.resize(size_t(frame_count) * voices);
    for (uint32_t f = 0; f < frame_count; f++) {
        for (uint32_t v = 0; v < voices; v++) {
            uint8_t b[YM_TRACKER_CELL_SIZE];
            for (uint32_t k = 0; k < YM_TRACKER_CELL_SIZE; k++) {
                size_t column = v * YM_TRACKER_CELL_SIZE + k;
                // Interleaved data stores one byte column for all frames, then the next. With 2
                // voices and 100 frames, byte 2 of voice 1 is column 6, so frame 5 is at 605;
                // otherwise it is at 5 * 8 + 6 = 46.
                b[k] = interleaved ? cells[column * frame_count + f] : cells[f * columns + column];
            }
            YmTrackerCell &cell = song->tracker_cells[size_t(f) * voices + v];
            cell.sample = b[0];
            cell.volume = b[1] & 0x7F;
            cell.rate = uint16_t((b[2] << 8) | b[3]);
        }
    }
    song->kind = YM_KIND_TRACKER;
    song->type_name = second ? "YM-T2" : "YM-T1";
    song->player_name = "Sample tracker player";
    song->tracker_voices = voices;
    song->frame_count = frame_count;
    // The player goes to this frame without a check, so it must lie below frame_count.
    song->loop_frame = loop < frame_count ? loop : 0;
    // The rate later divides the sample rate, so it cannot stay 0.
    if (rate == 0 || rate > 1000) {
        song->has_time = false;
        rate = YM_DEFAULT_FRAME_RATE;
    }
    song->frame_rate = rate;
    return nullptr;
}
