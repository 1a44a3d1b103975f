// The Ogg Vorbis codec's record, its time text and the mixdown of many
// channels to stereo, without a stream.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <vector>

#include "codecs/ogg/ogg_codec_internal.h"
#include "codecs/ogg/ogg_entry.h"
#include "codecs/ogg/ogg_stereo.h"
#include "shell/codec_registry.h"

namespace {

TEST(OggRecord, ClaimsOggFilesWithEveryOperation) {
    // Starts zeroed, so an operation that fill_ogg_codec leaves unset stays null and fails the
    // check below.
    PlayerCodec record{};
    fill_ogg_codec(&record);
    EXPECT_STREQ(record.suffixes[0], "ogg");
    // An empty string ends the suffix list, so ogg is the one suffix claimed.
    EXPECT_EQ(record.suffixes[1][0], 0);
    EXPECT_TRUE(record.init && record.load && record.play && record.pause && record.stop &&
                record.end && record.time_text && record.at_end);
    EXPECT_TRUE(suffix_matches("Tune.OGG", record.suffixes[0]));
}

TEST(OggText, TimeTextFromMilliseconds) {
    const struct {
        uint32_t milliseconds;
        // Part seconds are dropped, not rounded: 205999 ms is 205 s, or 3:25. Hours grow past two
        // digits instead of wrapping: the largest uint32_t is 4294967 s, which is 1193 h and 167
        // s, or 1193:02:47.
        const char *text;
    } cases[] = {{0, "00:00:00"},       {999, "00:00:00"},        {205999, "00:03:25"},
                 {3723000, "01:02:03"}, {360000000, "100:00:00"}, {4294967295u, "1193:02:47"}};
    for (const auto &c : cases) {
        char text[CODEC_TIME_TEXT_SIZE];
        ogg_format_time(c.milliseconds, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.milliseconds;
    }
}

// Frames whose samples name their frame and channel, mixed in place: every
// frame's sides are the weighted sums of its own channels.
TEST(OggStereo, MixdownFollowsTheWeightsFrameByFrame) {
    // Nine goes one past the largest layout in the next test, so the fallback weights are mixed
    // too.
    for (int channels = 1; channels <= 9; channels++) {
        // Mono grows in place from 3 samples to 6, so the buffer must hold two samples a frame
        // even when the input has one. The copy in `in` keeps the source values that mixing
        // overwrites.
        int16_t data[3 * 9] = {};
        int16_t in[3 * 9];
        for (int f = 0; f < 3; f++)
            for (int c = 0; c < channels; c++)
                data[f * channels + c] = in[f * channels + c] = (int16_t)(1000 * (f + 1) + 100 * c);
        ogg_to_stereo(data, 3, channels);
        for (int f = 0; f < 3; f++) {
            double left = 0, right = 0;
            for (int c = 0; c < channels; c++) {
                OggStereoWeights w = ogg_stereo_weights(channels, c);
                // Weights are fixed point with 32768 as 1.0, so the expected side is computed in
                // floating point and may differ from the integer result by 1 for rounding.
                left += w.left / 32768.0 * in[f * channels + c];
                right += w.right / 32768.0 * in[f * channels + c];
            }
            EXPECT_NEAR(data[2 * f], left, 1) << channels << " channels, frame " << f;
            EXPECT_NEAR(data[2 * f + 1], right, 1) << channels << " channels, frame " << f;
        }
    }
}

// By the Vorbis channel order: fronts to their side, centres to both and
// surrounds to their side 3 dB down, no LFE; no side's weights add up to more
// than 1, so even every channel at full scale at once does not clip.
TEST(OggStereo, WeightsByTheVorbisChannelOrder) {
    enum Role { FL, FR, C, SL, SR, LFE };
    // Indexed by channel count; the empty entries for 0 to 2 only keep the index aligned, as the
    // loop starts at 3.
    const std::vector<Role> layouts[] = {{},
                                         {},
                                         {},
                                         {FL, C, FR},
                                         {FL, FR, SL, SR},
                                         {FL, C, FR, SL, SR},
                                         {FL, C, FR, SL, SR, LFE},
                                         {FL, C, FR, SL, SR, C, LFE},
                                         {FL, C, FR, SL, SR, SL, SR, LFE}};
    for (int channels = 3; channels <= 8; channels++) {
        // Channel 0 is FL in each layout tested, so its left weight is the reference the other
        // channels are measured against.
        int left_sum = 0, right_sum = 0, front = ogg_stereo_weights(channels, 0).left;
        for (int c = 0; c < channels; c++) {
            OggStereoWeights w = ogg_stereo_weights(channels, c);
            left_sum += w.left;
            right_sum += w.right;
            // 3 dB down is a factor of about 0.7071; the checks allow 2 units for fixed-point
            // rounding.
            double minus3 = front * M_SQRT1_2;
            switch (layouts[channels][c]) {
                case FL:
                    EXPECT_TRUE(w.left == front && w.right == 0) << channels << "/" << c;
                    break;
                case FR:
                    EXPECT_TRUE(w.right == front && w.left == 0) << channels << "/" << c;
                    break;
                // Seven channels have two of these, and both count towards each side's sum.
                case C:
                    EXPECT_NEAR(w.left, minus3, 2) << channels << "/" << c;
                    EXPECT_EQ(w.left, w.right) << channels << "/" << c;
                    break;
                case SL:
                    EXPECT_TRUE(fabs(w.left - minus3) <= 2 && w.right == 0) << channels;
                    break;
                case SR:
                    EXPECT_TRUE(fabs(w.right - minus3) <= 2 && w.left == 0) << channels;
                    break;
                case LFE:
                    EXPECT_TRUE(w.left == 0 && w.right == 0) << channels;
                    break;
            }
        }
        // With six channels the left side takes FL, C and SL: 1 + 0.7071 + 0.7071 = 2.4142 times
        // the front weight, which must then be about 32768 / 2.4142 = 13573 to fill the range
        // without passing it.
        EXPECT_LE(left_sum, 32768) << channels;
        EXPECT_EQ(left_sum, right_sum) << channels;
        EXPECT_GT(left_sum, 32700) << channels << ": no more headroom than it needs";
        // One frame is enough, and eight samples hold the widest layout tested; the mixed left
        // side lands in element 0.
        int16_t loudest[8], quietest[8];
        for (int c = 0; c < channels; c++) loudest[c] = 32767, quietest[c] = -32768;
        ogg_to_stereo(loudest, 1, channels);
        ogg_to_stereo(quietest, 1, channels);
        // The comparison is strict, so a result clamped to either limit fails as well. Reading the
        // left side is enough because the sums above must be equal.
        EXPECT_LT(loudest[0], 32767) << channels;
        EXPECT_GT(quietest[0], -32768) << channels;
    }
    EXPECT_EQ(ogg_stereo_weights(1, 0).left, ogg_stereo_weights(1, 0).right);
    // Past eight channels there is no layout to follow: channel 0 still feeds the left side alone,
    // and channel 2 is left out of the mix.
    OggStereoWeights beyond_left = ogg_stereo_weights(9, 0),
                     beyond_other = ogg_stereo_weights(9, 2);
    EXPECT_TRUE(beyond_left.left > 0 && beyond_left.right == 0);
    EXPECT_TRUE(beyond_other.left == 0 && beyond_other.right == 0);
}

}  // namespace
