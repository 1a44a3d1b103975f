// Turning the decoder's interleaved output into stereo frames in place.
#pragma once

#include <stdint.h>

// The decoded channels that play on the left and the right: both sides play
// a mono stream's one channel; a wider stream plays its first two channels.
struct OggStereoPick {
    int left;
    int right;
};
OggStereoPick ogg_stereo_pick(int channels);

// `samples` holds `frames` frames of `channels` interleaved samples starting
// at `data`; rewrites them as `frames` stereo frames from the same address.
// A single channel is played on both sides. The caller provides room for
// 2 * frames samples.
void ogg_to_stereo(int16_t *data, unsigned frames, int channels);
