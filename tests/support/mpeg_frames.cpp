/*
 * Finds frame boundaries in an MPEG layer III stream from its headers alone, and decodes such a
 * stream with libmad for comparison. mpeg_frame_offsets hops from header to header by the length
 * each one implies, and first_mpeg_frames cuts at the offsets it returns.
 */
#include "mpeg_frames.h"

#include <mad.h>
#include <string.h>

#include "codecs/mp3/mp3_scale.h"

namespace fixtures {

// kbit/s by bitrate index: MPEG-1 layer III, and MPEG-2/2.5 layers II and III.
static const int kMpeg1Layer3Rates[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                          112, 128, 160, 192, 224, 256, 320, 0};
// The zeros at both ends stand for free format and the forbidden index; neither gives a length, so
// layer3_frame_length rejects them.
static const int kMpeg2Layer3Rates[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                          64, 80, 96, 112, 128, 144, 160, 0};
static const int kSampleRates[3] = {44100, 48000, 32000};

// Length of the layer III frame starting at p, or 0 when p holds no such header.
static size_t layer3_frame_length(const unsigned char *p) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0 || ((p[1] >> 1) & 3) != 1) return 0;
    int version = (p[1] >> 3) & 3;  // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
    int bitrate_index = p[2] >> 4, rate_index = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    if (version == 1 || rate_index == 3) return 0;
    int kbits = version == 3 ? kMpeg1Layer3Rates[bitrate_index] : kMpeg2Layer3Rates[bitrate_index];
    // MPEG-2 halves the base rate and MPEG-2.5 quarters it: 44100 becomes 22050 or 11025.
    int rate = kSampleRates[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    if (kbits == 0) return 0;
    int slots = version == 3 ? 144 : 72;
    // The header FF FB 90 means MPEG-1, 128 kbit/s, 44100 Hz, no padding: 144 * 128000 / 44100
    // rounds down to 417 bytes, or 418 with the padding bit set.
    return (size_t)(slots * kbits * 1000 / rate + padding);
}

std::vector<size_t> mpeg_frame_offsets(const std::vector<unsigned char> &bytes) {
    std::vector<size_t> offsets;
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        size_t length = layer3_frame_length(&bytes[at]);
        // A frame cut short by the end of the data is not listed.
        if (length == 0 || at + length > bytes.size()) break;
        offsets.push_back(at);
        at += length;
    }
    return offsets;
}

std::vector<unsigned char> first_mpeg_frames(const std::vector<unsigned char> &bytes,
                                             size_t count) {
    std::vector<size_t> offsets = mpeg_frame_offsets(bytes);
    if (count >= offsets.size()) return bytes;
    // The start of frame number count is the end of the one before it: with offsets 0, 417 and
    // 835, a count of 2 keeps 835 bytes.
    return std::vector<unsigned char>(bytes.begin(), bytes.begin() + offsets[count]);
}

Samples libmad_decode(const std::vector<unsigned char> &bytes) {
    std::vector<unsigned char> data(bytes);
    // libmad reads past a frame's end, so without the guard bytes the last frame would not be
    // decoded.
    data.resize(bytes.size() + MAD_BUFFER_GUARD, 0);
    struct mad_stream stream;
    struct mad_frame frame;
    struct mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    mad_stream_buffer(&stream, data.data(), data.size());
    Samples out;
    for (;;) {
        if (mad_frame_decode(&frame, &stream) != 0) {
            // The whole stream is already in the buffer, so running short of data means the end.
            if (stream.error == MAD_ERROR_BUFLEN) break;
            if (MAD_RECOVERABLE(stream.error)) continue;
            break;
        }
        mad_synth_frame(&synth, &frame);
        bool mono = frame.header.mode == MAD_MODE_SINGLE_CHANNEL;
        for (unsigned i = 0; i < synth.pcm.length; i++) {
            out.push_back(mp3_scale_sample(synth.pcm.samples[0][i]));
            // A mono frame fills only channel 0, which is therefore written twice.
            out.push_back(mp3_scale_sample(synth.pcm.samples[mono ? 0 : 1][i]));
        }
    }
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    return out;
}

}  // namespace fixtures
