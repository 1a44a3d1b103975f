// The song model every YM file variant is read into. Register dumps become
// frames of 16 register bytes in playing order; the digi-mix and tracker
// variants keep their sample data. The readers do no file I/O and never touch
// the chip: they turn bytes into this model or refuse them with one of the two
// texts below.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "ym/ym_vector.h"

#define YM_TEXT_NO_YM4 "No more YM4! support. Use YM5! format."
#define YM_TEXT_UNKNOWN_FORMAT "Unknow YM format !"

#define YM_FRAME_REGISTERS 16
#define YM_DEFAULT_CLOCK 2000000u  // Atari ST
#define YM_DEFAULT_FRAME_RATE 50u  // PAL vertical blank

enum YmSongKind {
    YM_KIND_REGISTERS,  // register dump for the chip (YM2, YM3, YM3b, YM5, YM6)
    YM_KIND_MIX,        // digi-mix: sample blocks (MIX1)
    YM_KIND_TRACKER,    // sample tracker voices (YMT1, YMT2)
};

enum YmEffectStyle {
    YM_EFFECTS_NONE,
    YM_EFFECTS_YM2,  // R10 bit 7 triggers a built-in drum; R12 holds its rate
    YM_EFFECTS_YM5,  // SID voice and digidrum at fixed places
    YM_EFFECTS_YM6,  // two general effect slots
};

// A digidrum, already turned into 4-bit chip levels.
struct YmDrum {
    uint32_t offset;  // into YmSong::drum_levels
    uint32_t length;
};

// One block of a digi-mix: sample bytes [start, start + length) played
// `repeats` times at `rate` Hz.
struct YmMixBlock {
    uint32_t start;
    uint32_t length;
    uint32_t repeats;
    uint32_t rate;
};

// One sample of a tracker song: signed 8-bit PCM in YmSong::pcm.
struct YmTrackerSample {
    uint32_t offset;
    uint32_t length;
};

// Per voice and frame of a tracker song.
struct YmTrackerCell {
    uint8_t sample;  // sample to start, YM_TRACKER_NO_SAMPLE for none
    uint8_t volume;  // 0..127
    uint16_t rate;   // replay rate in Hz
};
#define YM_TRACKER_NO_SAMPLE 0xFF
#define YM_TRACKER_MAX_VOICES 8

struct YmSong {
    YmSongKind kind = YM_KIND_REGISTERS;
    YmEffectStyle effects = YM_EFFECTS_NONE;
    const char *type_name = "";    // "YM 5", "MIX1", ...
    const char *player_name = "";  // which of the library's players runs it
    std::string title, author, comment;

    uint32_t clock = YM_DEFAULT_CLOCK;
    uint32_t frame_rate = YM_DEFAULT_FRAME_RATE;  // playback rate of frames
    bool has_time = true;                         // false when the file gave no usable rate
    uint32_t frame_count = 0;
    uint32_t loop_frame = 0;

    YmVector<uint8_t> frames;  // frame_count * 16 bytes (register dumps)
    YmVector<YmDrum> drums;
    YmVector<uint8_t> drum_levels;

    YmVector<int8_t> pcm;  // MIX1 sample data, or the tracker samples
    YmVector<YmMixBlock> mix_blocks;
    YmVector<YmTrackerSample> tracker_samples;
    uint32_t tracker_voices = 0;
    YmVector<YmTrackerCell> tracker_cells;  // frame_count * tracker_voices
};

// Reads a whole file's bytes (packed or plain). Returns null on success, else
// the refusal text. `file_name` (may be null) names songs whose format carries
// no title.
const char *ym_song_read(const uint8_t *data, size_t size, const char *file_name, YmSong *song);

// The variant readers, called by ym_song_read on unpacked data whose first
// four bytes named the variant. Each returns null or the refusal text.
const char *ym_read_register_dump(const uint8_t *data, size_t size, YmSong *song);
const char *ym_read_mix(const uint8_t *data, size_t size, YmSong *song);
const char *ym_read_tracker(const uint8_t *data, size_t size, YmSong *song);

// Shared by the readers: a NUL-terminated string made safe for display
// (control bytes become spaces, bytes above 0x7E become '?').
bool ym_read_text(struct YmCursor *cursor, std::string *text);
// The title, author and comment texts, in that order.
bool ym_read_texts(struct YmCursor *cursor, YmSong *song);
// Takes the "LeOnArD!" check string that follows a variant's identifier.
bool ym_read_check_string(struct YmCursor *cursor);
