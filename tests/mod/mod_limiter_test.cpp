// The module output's limiter alone, and a module loud enough to need it.
#include "codecs/mod/mod_limiter.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "codecs/mod/mod_codec.h"
#include "tests/mod/mod_test_support.h"

namespace {

const int kBlock = 1024;
// The mixer's scale: 1 << 24 is the library's full scale (its float 1.0).
const double kFullScale = 16777216.0;

// Runs a stereo mix through the limiter as the driver does: taken a block at
// a time, a block ahead, delivered a block at a time.
std::vector<int16_t> limit(const std::vector<int32_t> &mix) {
    size_t frames = mix.size() / 2 / kBlock * kBlock;
    std::vector<int16_t> out(frames * 2);
    size_t taken = 0;
    for (size_t at = 0; at < frames; at += kBlock) {
        while (!mod_limiter_ready(kBlock)) {
            if (taken < frames) {
                mod_limiter_take(&mix[taken * 2], kBlock);
            } else {
                mod_limiter_take_silence(kBlock);
            }
            taken += kBlock;
        }
        mod_limiter_deliver(&out[at * 2], kBlock);
    }
    return out;
}

// A 441 Hz sine on both sides, at `level` times the library's full scale,
// for each of the given spans of seconds.
std::vector<int32_t> sine(const std::vector<std::pair<double, double>> &spans) {
    std::vector<int32_t> mix;
    size_t f = 0;
    for (auto [seconds, level] : spans)
        for (size_t end = f + (size_t)(seconds * 44100); f < end; f++) {
            int32_t v = (int32_t)lrint(level * kFullScale * sin(2 * M_PI * 441 * f / 44100.0));
            mix.push_back(v);
            mix.push_back(v / 2);
        }
    return mix;
}

// Twice the library's float output, as the limiter rounds it where it
// does not act: (mix >> 5) * 2^-19 in float, doubled, in 16-bit steps.
int16_t doubled(int32_t mix) {
    float scaled = (float)(mix >> 5) * (1.0f / 524288.0f) * 2.0f * 32768.0f;
    return (int16_t)(int)(scaled >= 0 ? scaled + 0.5f : scaled - 0.5f);
}

int peak(const std::vector<int16_t> &out, size_t from_frame, size_t frames) {
    int p = 0;
    for (size_t i = from_frame * 2; i < (from_frame + frames) * 2 && i < out.size(); i++)
        p = std::max(p, abs((int)out[i]));
    return p;
}

TEST(ModLimiter, WhereNoPeakIsNearTheMixIsDoubledSampleForSample) {
    mod_limiter_reset();
    std::vector<int32_t> mix;
    srand(7);
    for (int i = 0; i < 20 * kBlock * 2; i++)
        mix.push_back((rand() % 16000001) - 8000000);  // up to 30 500 out of 32 767
    std::vector<int16_t> out = limit(mix);
    for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], doubled(mix[i])) << "sample " << i;
}

// A quiet passage, a burst 10 dB over the ceiling and a quiet passage again:
// the gain is down before the burst begins, no sample passes the ceiling,
// both sides keep their balance, and the gain holds, then comes back slowly
// to exactly the doubled mix.
TEST(ModLimiter, TheGainFallsAheadOfAPeakAndComesBackSlowly) {
    mod_limiter_reset();
    const double loud = 3.0;  // the output would be 6 times full scale
    std::vector<int32_t> mix = sine({{1.0, 0.25}, {0.2, loud}, {10.0, 0.25}});
    std::vector<int16_t> out = limit(mix);
    for (int16_t sample : out) ASSERT_LE(abs(sample), MOD_LIMITER_CEILING);
    const size_t burst = 44100, after = burst + 8820;
    EXPECT_NEAR(peak(out, 0, 40000), 16384, 2) << "doubled before the look-ahead";
    EXPECT_LT(peak(out, burst - 100, 100), 16384 * 0.6) << "already down ahead of the burst";
    EXPECT_GT(peak(out, burst + 4410, 4410), MOD_LIMITER_CEILING - 40) << "up to the ceiling";
    int left = 0, right = 0;
    for (size_t f = burst + 4410; f < burst + 8820; f++) {
        left = std::max(left, abs((int)out[2 * f]));
        right = std::max(right, abs((int)out[2 * f + 1]));
    }
    EXPECT_NEAR(right, left / 2.0, 2) << "one gain for both sides";
    int held = peak(out, after + 2205, 4410);
    EXPECT_LT(held, 16384 / 5) << "held for a while after the burst";
    EXPECT_GT(peak(out, after + 4 * 44100, 4410), held * 2) << "then rising";
    for (size_t i = (after + 9 * 44100) * 2; i < out.size(); i++)
        ASSERT_EQ(out[i], doubled(mix[i])) << "back to the doubled mix at sample " << i;
}

// Beats 6 dB over the ceiling, ten a second, over a steady tone: the gain
// does not swing between one beat and the next (a release faster than the
// beats would let the tone rise between them: 2.4 dB with a 100 ms one).
TEST(ModLimiter, ASteadyLoudPassageKeepsASteadyGain) {
    mod_limiter_reset();
    std::vector<int32_t> mix = sine({{4.0, 0.25}});
    for (size_t f = 0; f < mix.size() / 2; f++)
        if (f % 4410 < 200) mix[2 * f] = mix[2 * f + 1] = (f / 10) % 2 ? 16777216 : -16777216;
    std::vector<int16_t> out = limit(mix);
    double swing = 0;
    for (size_t beat = 10; beat < 39; beat++) {
        double early = peak(out, beat * 4410 + 500, 800), late = peak(out, beat * 4410 + 3300, 800);
        swing = std::max(swing, fabs(20 * log10(late / early)));
    }
    EXPECT_LT(swing, 0.5) << "dB between the start and the end of a beat";
    EXPECT_LE(peak(out, 0, mix.size() / 2), MOD_LIMITER_CEILING);
}

// The mix can go far past the library's own clamp: the limiter sees it
// whole, so the wave keeps its shape; the most the mixer can sum is held
// too, without overflow.
TEST(ModLimiter, MixesPastTheLibrarysClampKeepTheirShape) {
    mod_limiter_reset();
    std::vector<int32_t> mix;
    for (int f = 0; f < 8 * kBlock; f++) {
        int32_t v = f < 4 * kBlock ? (int32_t)lrint(8 * kFullScale * sin(2 * M_PI * f / 100.0))
                                   : (f % 2 ? INT32_MAX : INT32_MIN);
        mix.push_back(v);
        mix.push_back(v);
    }
    std::vector<int16_t> out = limit(mix);
    for (int16_t sample : out) ASSERT_LE(abs(sample), MOD_LIMITER_CEILING);
    // In the steady part the output follows the sine, nowhere flat.
    for (int f = 2 * kBlock; f < 3 * kBlock; f++) {
        double wanted = sin(2 * M_PI * f / 100.0);
        double got = out[2 * f] / (double)peak(out, 2 * kBlock, kBlock);
        ASSERT_NEAR(got, wanted, 0.01) << "frame " << f;
    }
}

// Four channels of a full-volume triangle in unison, with the reverberation
// on: far past full scale in the mix, past the library's own float clamp
// too, yet no sample of the output clips, the song is loud, and its waves
// have no flat tops (a clamped one would stand still for a quarter of each
// cycle).
TEST(ModLimiter, LoudModulePlaysWithoutClippingOrFlatTops) {
    ModgenSong song = modgen_fixture_song(2, 32, 3, 1);
    song.samples[0].data = modgen_triangle_cycle(32, 127);
    song.samples[0].loop_start = 0;
    song.samples[0].loop_length = 32;
    for (ModgenPattern &pattern : song.patterns)
        for (int channel = 0; channel < MODGEN_CHANNELS; channel++) {
            pattern.cells[0][channel] = pattern.cells[0][0];
            pattern.cells[0][channel].effect = channel == 0 ? MODGEN_SET_SPEED : 0;
        }
    std::string path = mod_test_write_song("loud.mod", song);
    ASSERT_EQ(mod_init(0), 0);
    ASSERT_EQ(mod_load(path.c_str()), 1);
    mod_play();
    std::vector<int16_t> left;
    for (int b = 0; b < 40; b++) {
        std::vector<int16_t> block = mod_test_block();
        for (size_t i = 0; i < block.size(); i += 2) left.push_back(block[i]);
    }
    mod_end();
    int loudest = 0, longest_run = 0, run = 0;
    for (size_t i = 0; i < left.size(); i++) {
        loudest = std::max(loudest, abs((int)left[i]));
        ASSERT_LT(abs((int)left[i]), 32767) << "sample " << i;
    }
    for (size_t i = 1; i < left.size(); i++) {
        run = left[i] == left[i - 1] && abs((int)left[i]) > loudest * 9 / 10 ? run + 1 : 0;
        longest_run = std::max(longest_run, run);
    }
    EXPECT_GT(loudest, 30000);
    EXPECT_LT(longest_run, 12) << "samples standing at the top of a wave";
}

}  // namespace
