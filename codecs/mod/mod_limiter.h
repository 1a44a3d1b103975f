// The module output's last stage. The library mixes with headroom (at half
// its full volume, so that its reverberation's build-up has room); this stage
// takes the mixer's 32-bit mix as the library hands it over, before the
// library's own float output would clamp it, brings the level back up and
// holds the peaks below full scale with a smooth gain: it looks a few
// milliseconds ahead, so the gain is already down when a peak comes, and lets
// go slowly, so that a steady loud passage keeps a steady gain. Both sides
// share one gain, so the stereo image stays. Wherever no peak is near, the
// output is the mix at twice the library's level, rounded to the nearest
// step, sample for sample as from the library's own float output.
//
// The frames pass through in order: taken as the mixer makes them, held for
// the look-ahead, delivered. Everything runs on the audio thread, inside the
// driver's fill under the library's lock; no allocation.
#pragma once

#include <stdint.h>

// The highest output level, a little below full scale.
#define MOD_LIMITER_CEILING 32000
// How far the gain looks ahead: eight segments of 32 frames (5.8 ms). The
// gain falls over as long, ahead of a peak, as a straight ramp.
#define MOD_LIMITER_SEGMENT_FRAMES 32
#define MOD_LIMITER_LOOKAHEAD_SEGMENTS 8
// The most frames held at once: a block of 1024 being delivered, the
// look-ahead behind it and a whole mixer request.
#define MOD_LIMITER_HELD_FRAMES 4096

// Empty, at unity gain: a new song.
void mod_limiter_reset(void);
// Appends frames of the mixer's 32-bit stereo mix, left before right.
void mod_limiter_take(const int32_t *mix, unsigned frames);
// Appends frames of silence (where the mixer made none).
void mod_limiter_take_silence(unsigned frames);
// Frames taken since the reset (the stream position of the next frame taken).
uint32_t mod_limiter_taken(void);
// Frames delivered since the reset.
uint32_t mod_limiter_delivered(void);
// True when enough frames are held to deliver `frames` (at most 1024).
bool mod_limiter_ready(unsigned frames);
// Delivers `frames` (at most 1024) as signed 16-bit stereo frames; only
// when mod_limiter_ready(frames).
void mod_limiter_deliver(int16_t *out, unsigned frames);
