// The module output's limiter alone, and a module loud enough to need it.
#include "codecs/mod/mod_limiter.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "codecs/mod/mod_codec.h"
#include "tests/mod/mod_test_support.h"

namespace {

// Runs `seconds` of a stereo sine of `amplitude` (the mixer's scale, full
// scale 1) through the limiter, in blocks; the sides can differ in level.
std::vector<int16_t> limit(double seconds, double left_amplitude, double right_amplitude) {
    const unsigned block = 1024;
    size_t frames = ((size_t)(seconds * 44100) + block - 1) / block * block;
    std::vector<float> in(frames * 2);
    for (size_t f = 0; f < frames; f++) {
        double wave = sin(2 * M_PI * 441 * f / 44100.0);
        in[2 * f] = (float)(left_amplitude * wave);
        in[2 * f + 1] = (float)(right_amplitude * wave);
    }
    std::vector<int16_t> out(frames * 2);
    for (size_t at = 0; at < frames; at += block) mod_limiter_run(&in[at * 2], &out[at * 2], block);
    return out;
}

int16_t loudest(const std::vector<int16_t> &samples, size_t from_frame, size_t frames, int side) {
    int16_t peak = 0;
    for (size_t f = from_frame; f < from_frame + frames; f++)
        peak = std::max<int16_t>(peak, (int16_t)abs(samples[2 * f + side]));
    return peak;
}

// Below the ceiling the mixer's level is doubled and nothing else changes;
// above it the peaks stop at the ceiling, never at full scale, on both sides
// alike; and once the loud part is over the level comes back.
TEST(ModLimiter, DoublesTheLevelAndHoldsPeaksBelowFullScale) {
    mod_limiter_reset();
    std::vector<int16_t> quiet = limit(0.5, 0.25, 0.125);
    EXPECT_NEAR(loudest(quiet, 0, 22050, 0), 16384, 2);
    EXPECT_NEAR(loudest(quiet, 0, 22050, 1), 8192, 2);

    std::vector<int16_t> loud = limit(1.0, 1.0, 0.5);
    const int ceiling = (int)(MOD_LIMITER_CEILING * 32768);
    for (int16_t sample : loud) ASSERT_LE(abs(sample), ceiling + 1);
    EXPECT_GE(loudest(loud, 22050, 22050, 0), ceiling - 2);
    // One gain for both sides: the quieter side is held down by as much.
    EXPECT_NEAR(loudest(loud, 22050, 22050, 1), loudest(loud, 22050, 22050, 0) / 2.0, 2);

    std::vector<int16_t> after = limit(1.0, 0.25, 0.25);
    EXPECT_LT(loudest(after, 0, 441, 0), 15000) << "the gain is let go slowly";
    EXPECT_NEAR(loudest(after, 22050, 22050, 0), 16384, 30) << "and comes back";

    mod_limiter_reset();
    EXPECT_NEAR(loudest(limit(0.1, 0.25, 0.25), 0, 441, 0), 16384, 2);
}

// Four channels of a full-volume square in unison, with the reverberation
// on: far past full scale in the mix, yet no sample of the output clips and
// the song is loud.
TEST(ModLimiter, LoudModulePlaysWithoutClipping) {
    ModgenSong song = modgen_fixture_song(2, 32, 3, 1);
    song.samples[0].data = modgen_square_cycle(32, 127);
    song.samples[0].loop_start = 0;
    song.samples[0].loop_length = 32;
    for (ModgenPattern &pattern : song.patterns)
        for (int channel = 0; channel < MODGEN_CHANNELS; channel++)
            pattern.cells[0][channel] = pattern.cells[0][0];
    std::string path = mod_test_write_song("loud.mod", song);
    ASSERT_EQ(mod_init(0), 0);
    ASSERT_EQ(mod_load(path.c_str()), 1);
    mod_play();
    int peak = 0;
    long clipped = 0;
    for (int b = 0; b < 100 && mod_at_end() != 1; b++)
        for (int16_t sample : mod_test_block()) {
            peak = std::max(peak, abs(sample));
            if (sample >= 32767 || sample <= -32767) clipped++;
        }
    mod_end();
    EXPECT_EQ(clipped, 0);
    EXPECT_GT(peak, 30000);
}

// A mixer that goes wild (a filter blowing up) can hand over infinities and
// NaN. They become silence, the same on every processor, and the level comes
// back after them.
TEST(ModLimiter, NonFiniteInputIsSilenceOnEveryProcessor) {
    const float inf = INFINITY, nan = NAN;
    const float in[] = {nan, nan, inf, -inf, nan, -nan, -inf, inf};
    int16_t out[8];
    mod_limiter_reset();
    mod_limiter_run(in, out, 4);
    for (int16_t sample : out) EXPECT_EQ(sample, 0);

    std::vector<int16_t> after = limit(1.0, 0.25, 0.25);
    EXPECT_NEAR(loudest(after, 44100 - 4410, 4410, 0), 16384, 200);
}

}  // namespace
