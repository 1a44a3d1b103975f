// Players for the sample variants, which do not use the chip: the MIX1
// digi-mix (blocks of one sample stream, each at its own rate) and the YMT
// sample trackers (voices started and tuned frame by frame). Both resample by
// linear interpolation to the output rate.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ym/ym_song.h"

// Tracker samples up to this length are single-cycle waveforms and repeat;
// longer ones play once.
#define YM_TRACKER_LOOP_LENGTH 256

struct YmSamplerVoice {
    const int8_t *data;  // null when silent
    uint32_t length;
    bool repeats;
    uint64_t pos_q16;   // position in the sample, Q16
    uint32_t step_q16;  // sample bytes per output sample, Q16
    uint32_t volume;    // 0..127
};

struct YmSampler {
    const YmSong *song;
    uint32_t sample_rate;
    bool finished;
    uint32_t restarts;        // times the song started again (loop on)
    uint64_t samples_played;  // output samples since the start (MIX1 position)
    // MIX1
    uint32_t block;
    uint32_t repeats_left;
    YmSamplerVoice mix_voice;
    // Trackers
    YmSamplerVoice voices[YM_TRACKER_MAX_VOICES];
    uint32_t frame;  // next frame to apply
    uint32_t samples_left;
    uint32_t frame_q16;
    uint32_t frame_fraction;
};

void ym_sampler_start(YmSampler *sampler, const YmSong *song, uint32_t sample_rate);

// Renders up to count samples; fewer only when the song ended (loop off).
size_t ym_sampler_render(YmSampler *sampler, int16_t *out, size_t count, bool loop);

uint32_t ym_sampler_position_ms(const YmSampler *sampler);
