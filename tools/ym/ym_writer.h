// Writes YM files for test fixtures and the demo track: the register-dump
// variants (YM2!, YM3!, YM3b, YM5!, YM6!), MIX1 digi-mixes, and LHA level-0
// archives around them (stored, method "-lh0-").
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

using YmFrame = std::array<uint8_t, 16>;

struct YmWriterSong {
    std::string id = "YM5!";  // "YM2!", "YM3!", "YM3b", "YM5!", "YM6!" (or anything, for refusals)
    std::vector<YmFrame> frames;
    uint32_t clock = 2000000;
    uint32_t frame_rate = 50;
    uint32_t loop_frame = 0;
    bool interleaved = true;
    uint32_t extra_attributes = 0;  // drum format bits: 0x2 signed, 0x4 4-bit levels
    std::vector<std::vector<uint8_t>> drums;
    std::string title = "Test", author = "Sonavel", comment = "tools/ym";
    bool end_marker = true;
    uint32_t frame_count_override = 0;  // nonzero: written as the header's frame count
};

std::vector<uint8_t> ym_writer_build(const YmWriterSong &song);

struct YmWriterMixBlock {
    uint32_t start, length;
    uint16_t repeats, rate;
};

std::vector<uint8_t> ym_writer_build_mix(const std::vector<int8_t> &samples,
                                         const std::vector<YmWriterMixBlock> &blocks,
                                         const std::string &title);

// A YMT1 sample tracker song: signed 8-bit samples, and per frame and voice a
// cell of sample to start (0xFF none), volume 0..127 and replay rate in Hz.
struct YmWriterTrackerCell {
    uint8_t sample, volume;
    uint16_t rate;
};
std::vector<uint8_t> ym_writer_build_tracker(
    const std::vector<std::vector<int8_t>> &samples,
    const std::vector<std::vector<YmWriterTrackerCell>> &frames);  // frames[f][voice]

// An LHA level-0 archive holding `member` stored without compression.
std::vector<uint8_t> ym_writer_pack(const std::vector<uint8_t> &member, const std::string &name);

// Frame helpers: a tone period on voice 0..2, and a frame with every register
// zero except R13 = 0xFF ("no envelope write").
void ym_frame_set_tone(YmFrame *frame, int voice, uint32_t period);
YmFrame ym_frame_silent(void);
// `frames` frames of a tone on voice A that changes every frame (at 50 Hz),
// so that any two stretches of it differ.
std::vector<YmFrame> ym_frames_changing_tone(int frames);
