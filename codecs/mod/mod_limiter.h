// The module output's last stage. The library mixes with headroom (at half
// its full volume, in floating point, so its reverberation's build-up does
// not reach its own clipping); this stage brings the level back up and
// limits the peaks that would then pass full scale, so the output never
// clips. Both sides share one gain, so the stereo image stays.
#pragma once

#include <stdint.h>

// The mixer's level is doubled: its volume setting is half the full one.
#define MOD_LIMITER_MAKEUP_GAIN 2.0f
// The highest output level, a little below full scale.
#define MOD_LIMITER_CEILING (32000.0f / 32768.0f)

// Back to unity gain (a new song, or play starting again).
void mod_limiter_reset(void);

// `frames` stereo frames of the mixer's floating-point output (full scale 1)
// to signed 16-bit frames. Runs on the audio thread; no allocation.
void mod_limiter_run(const float *in, int16_t *out, unsigned frames);
