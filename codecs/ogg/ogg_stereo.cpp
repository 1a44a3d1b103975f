#include "codecs/ogg/ogg_stereo.h"

OggStereoPick ogg_stereo_pick(int channels) {
    // Mono goes to both sides; any wider stream plays its first two channels.
    if (channels == 1) return {0, 0};
    return {0, 1};
}

void ogg_to_stereo(int16_t *data, unsigned frames, int channels) {
    if (channels == 2 || frames == 0) return;
    if (channels == 1) {
        // Widening: work from the end so no sample is overwritten before it is read.
        for (unsigned i = frames; i-- > 0;) {
            int16_t sample = data[i];
            data[i * 2] = sample;
            data[i * 2 + 1] = sample;
        }
        return;
    }
    // Narrowing: frame f is read from f * channels >= 2 * f, so forward is safe.
    OggStereoPick pick = ogg_stereo_pick(channels);
    for (unsigned f = 0; f < frames; f++) {
        const int16_t *in = data + (unsigned long)f * (unsigned)channels;
        int16_t left = in[pick.left];
        int16_t right = in[pick.right];
        data[f * 2] = left;
        data[f * 2 + 1] = right;
    }
}
