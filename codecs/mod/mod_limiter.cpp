#include "codecs/mod/mod_limiter.h"

#include <math.h>

// A peak is met at once (the gain drops on the sample that would pass the
// ceiling) and let go slowly, with a time constant of 100 ms at 44100 Hz, so
// the gain does not follow the waveform and distort it.
static const float mod_limiter_release = 1.0f / (0.1f * 44100.0f);

// --- Limiter state: the audio thread's, reset by play start on the main thread
// while no block mixes (under the library's lock) --------------------------------
static float mod_limiter_gain = 1.0f;
// -----------------------------------------------------------------------------

void mod_limiter_reset(void) {
    mod_limiter_gain = 1.0f;
}

// Rounded to the nearest step without the C library: this runs for every
// sample of every block. Clamped before the conversion: a float beyond an
// integer's range, or NaN, converts differently on each processor (and a long
// has 32 bits on some).
static int16_t mod_limiter_sample(float value) {
    float scaled = value * 32768.0f;
    if (scaled != scaled) return 0;  // NaN
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return (int16_t)(int)(scaled >= 0 ? scaled + 0.5f : scaled - 0.5f);
}

void mod_limiter_run(const float *in, int16_t *out, unsigned frames) {
    float gain = mod_limiter_gain;
    // Most blocks need no limiting at all: only the level is doubled.
    float peak = 0;
    for (unsigned i = 0; i < frames * 2; i++) {
        float size = fabsf(in[i]);
        if (size > peak) peak = size;
    }
    if (gain >= 1.0f && peak * MOD_LIMITER_MAKEUP_GAIN <= MOD_LIMITER_CEILING) {
        for (unsigned i = 0; i < frames * 2; i++)
            out[i] = mod_limiter_sample(in[i] * MOD_LIMITER_MAKEUP_GAIN);
        return;
    }
    for (unsigned f = 0; f < frames; f++) {
        float left = in[2 * f] * MOD_LIMITER_MAKEUP_GAIN;
        float right = in[2 * f + 1] * MOD_LIMITER_MAKEUP_GAIN;
        float frame_peak = fabsf(left) > fabsf(right) ? fabsf(left) : fabsf(right);
        float allowed = frame_peak > MOD_LIMITER_CEILING ? MOD_LIMITER_CEILING / frame_peak : 1.0f;
        gain += (1.0f - gain) * mod_limiter_release;
        // The approach to 1 would stall a rounding step short of it.
        if (gain > 0.9999f) gain = 1.0f;
        if (gain > allowed) gain = allowed;
        out[2 * f] = mod_limiter_sample(left * gain);
        out[2 * f + 1] = mod_limiter_sample(right * gain);
    }
    mod_limiter_gain = gain;
}
