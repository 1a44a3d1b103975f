// Turning the decoder's interleaved output into stereo frames in place.
#pragma once

#include <stdint.h>

// How much of one decoded channel goes to each side, in units of 1/32768.
struct OggStereoWeights {
    int16_t left;
    int16_t right;
};

// The weights of channel `channel` of a stream with `channels` channels.
// Mono plays on both sides and stereo as it is. Wider streams are mixed down
// by the Vorbis channel order (3: L C R; 4: FL FR RL RR; 5: FL C FR RL RR;
// 6: FL C FR RL RR LFE; 7: FL C FR SL SR RC LFE; 8: FL C FR SL SR RL RR LFE):
// fronts to their side, centres to both and surrounds to their side at -3 dB,
// the LFE left out, and the whole scaled so that each side's weights add up
// to at most 1, so the mix can never clip. Beyond eight channels the order is
// not defined and the first two play as left and right.
OggStereoWeights ogg_stereo_weights(int channels, int channel);

// `data` holds `frames` frames of `channels` interleaved samples; rewrites
// them as `frames` stereo frames from the same address. The caller provides
// room for 2 * frames samples.
void ogg_to_stereo(int16_t *data, unsigned frames, int channels);
