#include "codecs/ogg/ogg_stereo.h"

#define OGG_MIXED_MAX_CHANNELS 8

// One side's weights add up to 1 before the scaling: a front (1), the centre
// (-3 dB, 0.7071) and a surround (0.7071) per side for five channels, so the
// front weighs 1 / 2.4142 of the whole. Rounded down, so no sum exceeds 32767.
static const OggStereoWeights ogg_mixdown[OGG_MIXED_MAX_CHANNELS + 1][OGG_MIXED_MAX_CHANNELS] = {
    {},
    {},
    {},
    {{19195, 0}, {13572, 13572}, {0, 19195}},
    {{19195, 0}, {0, 19195}, {13572, 0}, {0, 13572}},
    {{13572, 0}, {9597, 9597}, {0, 13572}, {9597, 0}, {0, 9597}},
    {{13572, 0}, {9597, 9597}, {0, 13572}, {9597, 0}, {0, 9597}, {0, 0}},
    {{10498, 0}, {7423, 7423}, {0, 10498}, {7423, 0}, {0, 7423}, {7423, 7423}, {0, 0}},
    {{10498, 0}, {7423, 7423}, {0, 10498}, {7423, 0}, {0, 7423}, {7423, 0}, {0, 7423}, {0, 0}},
};

OggStereoWeights ogg_stereo_weights(int channels, int channel) {
    if (channel < 0 || channel >= channels) return {0, 0};
    if (channels == 1) return {32767, 32767};
    if (channels == 2 || channels > OGG_MIXED_MAX_CHANNELS) {
        if (channel == 0) return {32767, 0};
        if (channel == 1) return {0, 32767};
        return {0, 0};
    }
    return ogg_mixdown[channels][channel];
}

static int16_t ogg_clamp_sample(int32_t value) {
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return (int16_t)value;
}

void ogg_to_stereo(int16_t *data, unsigned frames, int channels) {
    if (channels == 2 || frames == 0 || channels <= 0) return;
    if (channels == 1) {
        // Widening: work from the end so no sample is overwritten before it is read.
        for (unsigned i = frames; i-- > 0;) {
            int16_t sample = data[i];
            data[i * 2] = sample;
            data[i * 2 + 1] = sample;
        }
        return;
    }
    if (channels > OGG_MIXED_MAX_CHANNELS) {
        // Frame f is read from f * channels >= 2 * f, so forward is safe.
        for (unsigned f = 0; f < frames; f++) {
            const int16_t *in = data + (unsigned long)f * (unsigned)channels;
            int16_t left = in[0], right = in[1];
            data[f * 2] = left;
            data[f * 2 + 1] = right;
        }
        return;
    }
    const OggStereoWeights *weights = ogg_mixdown[channels];
    for (unsigned f = 0; f < frames; f++) {
        const int16_t *in = data + (unsigned long)f * (unsigned)channels;
        // Each side's weights add up to less than 32768, so the sums fit.
        int32_t left = 0, right = 0;
        for (int c = 0; c < channels; c++) {
            left += (int32_t)weights[c].left * in[c];
            right += (int32_t)weights[c].right * in[c];
        }
        data[f * 2] = ogg_clamp_sample((left + 16384) / 32768);
        data[f * 2 + 1] = ogg_clamp_sample((right + 16384) / 32768);
    }
}
