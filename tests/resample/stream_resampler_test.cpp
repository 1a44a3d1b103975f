// The resampler the MP3 and Ogg Vorbis codecs share, on its own.
#include "codecs/resample/stream_resampler.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <math.h>

#include <vector>

namespace {

// Interleaved stereo with the same sample in both channels, so the vector holds twice as many
// values as frames.
std::vector<int16_t> stereo_sine(uint32_t rate, unsigned frames) {
    std::vector<int16_t> samples(frames * 2);
    for (unsigned i = 0; i < frames; i++)
        samples[i * 2] = samples[i * 2 + 1] =
            (int16_t)lrint(12000 * sin(2 * M_PI * 440.0 * i / rate));
    return samples;
}

// Feeds the frames in pieces of `piece`, then drains; returns the frames out.
long convert_all(StreamResampler *r, const std::vector<int16_t> &in, unsigned piece) {
    // Overwritten by each call, since only the frame counts matter.
    static int16_t out[AUDIO_BLOCK_FRAMES * 2];
    long made = 0;
    unsigned frames = (unsigned)(in.size() / 2);
    for (unsigned at = 0; at < frames;) {
        // Goes in as the frames offered and comes back as the frames consumed. The output may fill
        // up first, and the rest is then offered again in the next round.
        unsigned used = frames - at < piece ? frames - at : piece;
        made += stream_resampler_convert(r, in.data() + at * 2, &used, out, AUDIO_BLOCK_FRAMES);
        at += used;
    }
    // Must follow the last input: it starts the draining of frames still held inside. Taking 7 at
    // a time spreads that tail over several calls.
    stream_resampler_finish(r);
    while (stream_resampler_draining(r)) made += stream_resampler_drain(r, out, 7);
    return made;
}

TEST(StreamResampler, ConvertsEveryRateButTheOutputs) {
    // 44100 Hz is already the output rate, so it needs no conversion. Zero is refused, and the
    // maximum rate itself is still accepted.
    EXPECT_FALSE(stream_resampler_converts(44100));
    EXPECT_FALSE(stream_resampler_converts(0));
    EXPECT_TRUE(stream_resampler_converts(48000));
    EXPECT_TRUE(stream_resampler_converts(8000));
    EXPECT_TRUE(stream_resampler_converts(1));
    EXPECT_TRUE(stream_resampler_converts(RESAMPLER_MAX_RATE));
    EXPECT_FALSE(stream_resampler_converts(RESAMPLER_MAX_RATE + 1));
}

// However the input is cut up, a stream of N frames gives N * 44100 / rate.
TEST(StreamResampler, OutputLengthFollowsTheRatio) {
    // For 20000 frames, 48000 Hz gives 18375 and 8000 Hz gives 110250. At 44000 Hz the result is
    // 20045.45, no whole number, hence the tolerance of one frame.
    for (uint32_t rate : {48000u, 32000u, 22050u, 11025u, 8000u, 96000u, 44000u}) {
        for (unsigned piece : {1u, 100u, 1152u}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz in pieces of " + std::to_string(piece));
            StreamResampler r{};
            ASSERT_TRUE(stream_resampler_prepare(&r, &rate, 1));
            stream_resampler_start(&r, rate);
            const unsigned frames = 20000;
            long made = convert_all(&r, stereo_sine(rate, frames), piece);
            EXPECT_NEAR((double)made, (double)frames * AUDIO_SAMPLE_RATE / rate, 1.0);
            EXPECT_FALSE(stream_resampler_draining(&r));
            stream_resampler_release(&r);
        }
    }
}

// The fill switches between the rates load prepared without taking memory.
TEST(StreamResampler, PreparedRatesTakeNoMemoryLater) {
    StreamResampler r{};
    const uint32_t rates[] = {8000, 48000, 22050, 96000, 44100, 11025};
    ASSERT_TRUE(stream_resampler_prepare(&r, rates, 6));
    // Made before the first memory reading, so it counts equally in both. Its samples serve every
    // rate, as only memory use matters here.
    std::vector<int16_t> in = stereo_sine(48000, 4000);
    struct mallinfo2 before = mallinfo2();
    for (uint32_t rate : {96000u, 8000u, 11025u, 48000u, 22050u, 8000u}) {
        stream_resampler_start(&r, rate);
        convert_all(&r, in, 1152);
        // A switch while running, too.
        stream_resampler_start(&r, rate);
        // Switches again with no input in between, to a rate far from the last: 8000 goes to
        // 96000, the others to 8000.
        stream_resampler_start(&r, rate == 8000 ? 96000 : 8000);
        convert_all(&r, in, 500);
    }
    struct mallinfo2 after = mallinfo2();
    // uordblks counts heap bytes in use and hblkhd the bytes in blocks mapped separately, so a
    // large buffer would show in the second.
    EXPECT_EQ(after.uordblks, before.uordblks);
    EXPECT_EQ(after.hblkhd, before.hblkhd);
    stream_resampler_release(&r);
}

}  // namespace
