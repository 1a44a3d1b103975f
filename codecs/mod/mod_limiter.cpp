#include "codecs/mod/mod_limiter.h"

#include <string.h>

// The gain is set per segment of 32 frames. Each segment's peak gives the
// most gain it may have (so that it stays at or below the ceiling); the gain
// at each segment boundary is then the lowest any of the segments touching
// the next eight boundaries allows, let go slowly upwards (held first, then
// rising a few dB a second), and averaged over the last eight boundaries.
// The average turns every step down into a straight ramp that begins eight
// segments ahead and reaches the step's value in time; within a segment the
// gain moves in a straight line between its two boundaries, and both of
// them are at or below what its own peak allows, so no sample passes the
// ceiling.
#define SEGMENT MOD_LIMITER_SEGMENT_FRAMES
#define LOOKAHEAD MOD_LIMITER_LOOKAHEAD_SEGMENTS
#define RING_FRAMES MOD_LIMITER_HELD_FRAMES
#define RING_SEGMENTS (RING_FRAMES / SEGMENT)
#define BOUNDARY_GAINS 16  // the last eight boundaries and the next, rounded up

// The mix is shifted by 5 bits, as the library's float output shifts it
// (its full scale 1.0 is then 1 << 19); the output is that at twice the
// library's level, in steps of 1/32768 of full scale: the shifted mix over 8.
static const int mod_limiter_shift = 5;
static const uint32_t mod_limiter_peak_limit = MOD_LIMITER_CEILING * 8;
// After a drop the gain holds for 250 ms (345 segments), then rises by 2 dB
// a second: 10^(2 / 20 / 1378.125) per segment of 32 frames at 44100 Hz. A
// loud passage whose beats come more often than that keeps its gain.
static const int mod_limiter_hold_segments = 345;
static const float mod_limiter_rise = 1.00016709f;

// --- Limiter state: the audio thread's (the driver's fill, under the
// library's lock); reset on the main thread under the same lock while no
// block mixes ---------------------------------------------------------------
static int32_t mod_limiter_ring[RING_FRAMES * 2];  // frames held, by stream frame
static float mod_limiter_allowed[RING_SEGMENTS];   // most gain of each segment taken
static uint32_t mod_limiter_taken_frames;
static uint32_t mod_limiter_delivered_frames;
static int32_t mod_limiter_segment_high, mod_limiter_segment_low;  // of the segment being taken
static float mod_limiter_boundary[BOUNDARY_GAINS];
static uint32_t mod_limiter_boundaries;    // boundary gains worked out so far
static int mod_limiter_hold;               // segments the gain still holds
static uint32_t mod_limiter_gain_segment;  // the segment whose gains are below
static bool mod_limiter_gain_ready;
static float mod_limiter_gain_start, mod_limiter_gain_end;
// -----------------------------------------------------------------------------

void mod_limiter_reset(void) {
    mod_limiter_taken_frames = 0;
    mod_limiter_delivered_frames = 0;
    mod_limiter_segment_high = mod_limiter_segment_low = 0;
    mod_limiter_boundaries = 0;
    mod_limiter_hold = 0;
    mod_limiter_gain_ready = false;
}

uint32_t mod_limiter_taken(void) {
    return mod_limiter_taken_frames;
}

uint32_t mod_limiter_delivered(void) {
    return mod_limiter_delivered_frames;
}

static void mod_limiter_end_segment(int32_t high, int32_t low) {
    // The shifted peak, as the output is made from the shifted mix.
    uint32_t peak = (uint32_t)(high >> mod_limiter_shift);
    uint32_t below = (uint32_t) - (low >> mod_limiter_shift);
    if (below > peak) peak = below;
    uint32_t segment = mod_limiter_taken_frames / SEGMENT - 1;
    mod_limiter_allowed[segment % RING_SEGMENTS] =
        peak <= mod_limiter_peak_limit ? 1.0f : (float)mod_limiter_peak_limit / (float)peak;
}

void mod_limiter_take(const int32_t *mix, unsigned frames) {
    while (frames > 0) {
        unsigned room = RING_FRAMES - (mod_limiter_taken_frames - mod_limiter_delivered_frames);
        if (room == 0) return;  // the driver never asks for more than it delivers
        unsigned n = SEGMENT - mod_limiter_taken_frames % SEGMENT;
        if (n > frames) n = frames;
        if (n > room) n = room;
        int32_t *to = &mod_limiter_ring[(mod_limiter_taken_frames % RING_FRAMES) * 2];
        memcpy(to, mix, n * 2 * sizeof *mix);
        int32_t high = mod_limiter_segment_high, low = mod_limiter_segment_low;
        for (unsigned i = 0; i < n * 2; i++) {
            high = to[i] > high ? to[i] : high;
            low = to[i] < low ? to[i] : low;
        }
        mix += n * 2;
        frames -= n;
        mod_limiter_taken_frames += n;
        if (mod_limiter_taken_frames % SEGMENT == 0) {
            mod_limiter_end_segment(high, low);
            high = low = 0;
        }
        mod_limiter_segment_high = high;
        mod_limiter_segment_low = low;
    }
}

void mod_limiter_take_silence(unsigned frames) {
    static const int32_t zeros[SEGMENT * 2] = {};
    while (frames > 0) {
        unsigned n = frames < SEGMENT ? frames : SEGMENT;
        mod_limiter_take(zeros, n);
        frames -= n;
    }
}

bool mod_limiter_ready(unsigned frames) {
    uint32_t held = mod_limiter_taken_frames - mod_limiter_delivered_frames;
    uint32_t last_segment = (mod_limiter_delivered_frames + frames - 1) / SEGMENT;
    uint32_t needed = (last_segment + LOOKAHEAD + 1) * SEGMENT - mod_limiter_delivered_frames;
    return held >= needed;
}

// The gain at the next boundary b: the least that segments b - 1 to
// b + 7 allow (every segment touching boundaries b to b + 7), or the last
// gain held or let rise, whichever is lower.
static void mod_limiter_next_boundary(void) {
    uint32_t b = mod_limiter_boundaries;
    float least = 1.0f;
    for (uint32_t s = b > 0 ? b - 1 : 0; s < b + LOOKAHEAD; s++) {
        float allowed = mod_limiter_allowed[s % RING_SEGMENTS];
        if (allowed < least) least = allowed;
    }
    float gain = b > 0 ? mod_limiter_boundary[(b - 1) % BOUNDARY_GAINS] : 1.0f;
    if (least < gain) {
        gain = least;
        mod_limiter_hold = mod_limiter_hold_segments;
    } else if (mod_limiter_hold > 0) {
        mod_limiter_hold--;
    } else {
        gain *= mod_limiter_rise;
        if (gain > 1.0f) gain = 1.0f;
        if (gain > least) gain = least;
    }
    mod_limiter_boundary[b % BOUNDARY_GAINS] = gain;
    mod_limiter_boundaries = b + 1;
}

// The average of the boundary gains b - 7 to b: exactly 1 when all of them
// are. Boundaries before the stream began take the first one's gain, so a
// song that begins loud begins with its gain already down.
static float mod_limiter_smoothed(uint32_t b) {
    float sum = 0;
    for (uint32_t i = 0; i < LOOKAHEAD; i++)
        sum += mod_limiter_boundary[(b >= i ? b - i : 0) % BOUNDARY_GAINS];
    return sum * (1.0f / LOOKAHEAD);
}

// Twice the library's float level, rounded half away from zero, in
// integers: (mix >> 5) / 8 exactly as the float conversion gave it, which is
// (mix + 128) >> 8 for a mix at or above zero and (mix + 96) >> 8 below.
static void mod_limiter_plain(const int32_t *in, int16_t *out, unsigned samples) {
    for (unsigned i = 0; i < samples; i++) {
        int32_t sample = in[i];
        out[i] = (int16_t)((sample + 128 - (int32_t)((uint32_t)(sample >> 31) & 32u)) >> 8);
    }
}

// Clamped before the conversion: a float beyond an int's range converts
// differently on each processor. The gains keep every sample well inside.
static int16_t mod_limiter_round(float value) {
    if (value >= 32767.0f) return 32767;
    if (value <= -32767.0f) return -32767;
    return (int16_t)(int)(value >= 0 ? value + 0.5f : value - 0.5f);
}

static void mod_limiter_scaled(const int32_t *in, int16_t *out, unsigned frames, float gain,
                               float step) {
    for (unsigned f = 0; f < frames; f++) {
        float scale = gain * 0.125f;
        out[2 * f] = mod_limiter_round((float)(in[2 * f] >> mod_limiter_shift) * scale);
        out[2 * f + 1] = mod_limiter_round((float)(in[2 * f + 1] >> mod_limiter_shift) * scale);
        gain += step;
    }
}

void mod_limiter_deliver(int16_t *out, unsigned frames) {
    while (frames > 0) {
        uint32_t segment = mod_limiter_delivered_frames / SEGMENT;
        if (!mod_limiter_gain_ready || mod_limiter_gain_segment != segment) {
            while (mod_limiter_boundaries <= segment + 1) mod_limiter_next_boundary();
            mod_limiter_gain_start = mod_limiter_smoothed(segment);
            mod_limiter_gain_end = mod_limiter_smoothed(segment + 1);
            mod_limiter_gain_segment = segment;
            mod_limiter_gain_ready = true;
        }
        unsigned offset = mod_limiter_delivered_frames % SEGMENT;
        unsigned n = SEGMENT - offset;
        if (n > frames) n = frames;
        const int32_t *in = &mod_limiter_ring[(mod_limiter_delivered_frames % RING_FRAMES) * 2];
        float start = mod_limiter_gain_start, end = mod_limiter_gain_end;
        if (start == 1.0f && end == 1.0f) {
            mod_limiter_plain(in, out, n * 2);
        } else {
            float step = (end - start) * (1.0f / SEGMENT);
            mod_limiter_scaled(in, out, n, start + step * (float)offset, step);
        }
        out += n * 2;
        frames -= n;
        mod_limiter_delivered_frames += n;
    }
}
