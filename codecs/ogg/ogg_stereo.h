// Turning the decoder's interleaved output into stereo frames in place.
#pragma once

#include <stdint.h>

// The decoded channels that play on the left and the right. Vorbis orders
// the speakers of 3, 5, 6, 7 and 8 channel streams front left, centre, front
// right, ..., so the front right is then the third channel; streams of 4
// channels (and of more than 8, which have no defined order) start front
// left, front right.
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
