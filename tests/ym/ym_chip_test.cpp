// The chip measured from its output: pitch, levels, envelopes, noise and
// band-limiting.
#include "ym/ym_chip.h"

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "ym_signal.h"

namespace {

// Normalised YM2149 levels the chip is meant to follow (the Ayumi YM curve).
const double kExpectedDac[32] = {
    0.000000, 0.000000, 0.003784, 0.006867, 0.010224, 0.012604, 0.015412, 0.018906,
    0.023682, 0.029282, 0.035309, 0.040070, 0.047776, 0.057649, 0.067247, 0.076768,
    0.091066, 0.109270, 0.128405, 0.146822, 0.174273, 0.208881, 0.243488, 0.278935,
    0.332021, 0.398993, 0.465751, 0.532219, 0.632242, 0.753857, 0.877272, 1.000000};

std::vector<int16_t> render(YmChip *chip, size_t count) {
    std::vector<int16_t> out(count);
    ym_chip_render(chip, out.data(), count);
    return out;
}

// Voice A alone playing a tone of `period` at fixed `level`.
void play_tone_a(YmChip *chip, uint32_t clock, uint32_t period, uint32_t level) {
    ym_chip_configure(chip, clock, YM_TEST_RATE);
    ym_chip_write(chip, 0, period & 0xFF);
    ym_chip_write(chip, 1, period >> 8);
    ym_chip_write(chip, 7, 0x3E);  // tone A only
    ym_chip_write(chip, 8, level);
}

TEST(YmChip, TonePitchIsClockOverSixteenPeriods) {
    struct Case {
        uint32_t clock, fine, coarse;
        double hz;
    } cases[] = {
        {2000000, 284 & 0xFF, 284 >> 8, 2000000.0 / (16 * 284)},  // A4 on the Atari ST
        {2000000, 0xFF, 0x0F, 2000000.0 / (16 * 4095)},           // lowest tone
        {2000000, 0x1C, 0xF1, 2000000.0 / (16 * 284)},            // unused high bits ignored
        {1000000, 100, 0, 1000000.0 / (16 * 100)},                // Amstrad CPC clock
        {1773400, 0xE8, 0x03, 1773400.0 / (16 * 1000)},           // ZX Spectrum clock
        {2000000, 19, 0, 2000000.0 / (16 * 19)},                  // a high tone
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "clock " << c.clock << " coarse " << c.coarse);
        YmChip chip;
        ym_chip_configure(&chip, c.clock, YM_TEST_RATE);
        ym_chip_write(&chip, 0, c.fine);
        ym_chip_write(&chip, 1, c.coarse);
        ym_chip_write(&chip, 7, 0x3E);
        ym_chip_write(&chip, 8, 15);
        std::vector<int16_t> out = render(&chip, 65536 + 4096);
        double hz = ym_peak_hz(out.data() + 4096, 65536);
        EXPECT_NEAR(hz, c.hz, c.hz * 0.005);
    }
}

TEST(YmChip, FixedLevelsFollowTheDacTable) {
    YmChip chip;
    play_tone_a(&chip, 2000000, 100, 15);
    std::vector<int16_t> out = render(&chip, 8820 + 4410);
    double full = ym_ac_rms(out.data() + 4410, 8820);
    ASSERT_GT(full, 1000.0);
    for (uint32_t level = 0; level < 15; level++) {
        SCOPED_TRACE(level);
        ym_chip_write(&chip, 8, level | 0xE0);  // bits 7-5 are not part of the level
        std::vector<int16_t> part = render(&chip, 8820 + 4410);
        double ratio = ym_ac_rms(part.data() + 4410, 8820) / full;
        EXPECT_NEAR(ratio, kExpectedDac[2 * level + 1], 0.003 + 0.01 * kExpectedDac[2 * level + 1]);
    }
}

// Envelope step n after a restart, from the shape bits as the datasheet words
// them: CONTinue, ATTack, ALTernate, HOLD.
int expected_envelope(int shape, int n) {
    bool attack = shape & 4, cont = shape & 8, alternate = shape & 2, hold = shape & 1;
    int ramp = n / 32, pos = n % 32;
    if (ramp == 0) return attack ? pos : 31 - pos;
    if (!cont) return 0;
    if (hold) {
        int end = attack ? 31 : 0;
        return alternate ? 31 - end : end;
    }
    bool rising = attack;
    if (alternate && (ramp & 1)) rising = !rising;
    return rising ? pos : 31 - pos;
}

TEST(YmChip, EveryEnvelopeShapeFollowsItsSteps) {
    // Envelope period 1000: each step lasts 1000 ticks of clock / 8, 4 ms at
    // 2 MHz, which is ten periods of the 2.5 kHz tone that carries it.
    const double step_samples = 1000.0 * 8 / 2000000 * YM_TEST_RATE;
    const int probes[] = {1, 8, 16, 30, 33, 40, 50, 62, 65, 80, 94, 100};
    YmChip reference;
    play_tone_a(&reference, 2000000, 50, 15);
    std::vector<int16_t> ref = render(&reference, 4410 + 176);
    double full = ym_ac_rms(ref.data() + 4410, 176);
    for (int shape = 0; shape < 16; shape++) {
        YmChip chip;
        play_tone_a(&chip, 2000000, 50, 0x10);
        ym_chip_write(&chip, 11, 1000 & 0xFF);
        ym_chip_write(&chip, 12, 1000 >> 8);
        ym_chip_write(&chip, 13, shape);
        std::vector<int16_t> out = render(&chip, size_t(step_samples * 104));
        for (int n : probes) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << " step " << n);
            // The step's middle 176 samples (ten tone periods), after the
            // output's band-limiting delay.
            size_t start = size_t(step_samples * n + step_samples / 2 - 88 + YM_BLEP_DELAY);
            double level = ym_ac_rms(out.data() + start, 176) / full;
            EXPECT_NEAR(level, kExpectedDac[expected_envelope(shape, n)], 0.02);
        }
    }
}

TEST(YmChip, EnvelopeRestartsOnEveryShapeWrite) {
    YmChip chip;
    play_tone_a(&chip, 2000000, 50, 0x10);
    ym_chip_write(&chip, 11, 1000 & 0xFF);
    ym_chip_write(&chip, 12, 1000 >> 8);
    ym_chip_write(&chip, 13, 0x0D);  // rise, then hold at the top
    render(&chip, 44100 / 5);        // well past the ramp
    std::vector<int16_t> top = render(&chip, 176);
    ym_chip_write(&chip, 13, 0x0D);  // same value: starts from the bottom again
    std::vector<int16_t> restarted = render(&chip, 176);
    EXPECT_GT(ym_ac_rms(top.data(), 176), 1000.0);
    EXPECT_LT(ym_ac_rms(restarted.data() + 40, 136), ym_ac_rms(top.data(), 176) * 0.05);
}

// Largest spectrum bin over low..high Hz divided by the median bin there,
// from an average of spectra of consecutive blocks.
double spectral_peak_to_median(const std::vector<int16_t> &out, double low, double high) {
    const size_t n = 4096;
    std::vector<double> sum(n / 2, 0.0);
    for (size_t start = 0; start + n <= out.size(); start += n) {
        std::vector<double> m = ym_spectrum(out.data() + start, n);
        for (size_t i = 0; i < n / 2; i++) sum[i] += m[i] * m[i];
    }
    double bin = double(YM_TEST_RATE) / n;
    std::vector<double> band(sum.begin() + size_t(low / bin), sum.begin() + size_t(high / bin));
    double peak = *std::max_element(band.begin(), band.end());
    std::nth_element(band.begin(), band.begin() + band.size() / 2, band.end());
    return sqrt(peak / band[band.size() / 2]);
}

TEST(YmChip, NoiseHasNoTone) {
    YmChip chip;
    ym_chip_configure(&chip, 2000000, YM_TEST_RATE);
    ym_chip_write(&chip, 6, 8);
    ym_chip_write(&chip, 7, 0x37);  // noise A only
    ym_chip_write(&chip, 8, 15);
    std::vector<int16_t> noise = render(&chip, 4096 * 32);
    EXPECT_GT(ym_ac_rms(noise.data(), noise.size()), 1000.0);
    EXPECT_LT(spectral_peak_to_median(noise, 100, 6000), 8.0);

    // The same measure finds a tone at once.
    YmChip tone;
    play_tone_a(&tone, 2000000, 284, 15);
    EXPECT_GT(spectral_peak_to_median(render(&tone, 4096 * 32), 100, 6000), 100.0);
}

TEST(YmChip, UltrasonicPeriodsGiveNoTone) {
    for (uint32_t period : {0u, 1u, 3u}) {
        SCOPED_TRACE(period);
        YmChip chip;
        play_tone_a(&chip, 2000000, period, 15);
        std::vector<int16_t> out = render(&chip, 44100);
        // A steady level, which the DC removal then takes out.
        EXPECT_LT(ym_ac_rms(out.data() + 22050, 22050), 20.0);
    }
}

TEST(YmChip, HighTonesDoNotAlias) {
    // 6579 Hz: its 5th, 7th, ... harmonics lie above the output's Nyquist
    // frequency and would fold back into the audible band without band-limiting.
    YmChip chip;
    play_tone_a(&chip, 2000000, 19, 15);
    const size_t n = 65536;
    std::vector<int16_t> out = render(&chip, n + 4096);
    std::vector<double> m = ym_spectrum(out.data() + 4096, n, true);
    double bin = double(YM_TEST_RATE) / n;
    double f0 = 2000000.0 / (16 * 19);
    double fundamental = 0, worst = 0, worst_hz = 0;
    for (size_t i = size_t(50 / bin); i < size_t(18000 / bin); i++) {
        double hz = double(i) * bin;
        if (fabs(hz - f0) < 12 * bin)
            fundamental = std::max(fundamental, m[i]);
        else if (m[i] > worst)
            worst = m[i], worst_hz = hz;
    }
    EXPECT_LT(20 * log10(worst / fundamental), -60.0) << worst_hz;
}

}  // namespace

// Envelopes and noise that change more often than once per output sample are
// heard as their averages over each sample; they must keep the pitch, the
// level and the end of their stepped selves.
TEST(YmChip, AveragedEnvelopesKeepPitchLevelAndEnd) {
    // A triangle (shape 14) on voice A, tone off: clock / (512 * period).
    // At 2 MHz periods up to 5 step faster than the output samples.
    auto triangle = [](uint32_t period) {
        YmChip chip;
        ym_chip_configure(&chip, 2000000, YM_TEST_RATE);
        ym_chip_write(&chip, 7, 0x3F);
        ym_chip_write(&chip, 8, 0x10);
        ym_chip_write(&chip, 11, period);
        ym_chip_write(&chip, 13, 0x0E);
        return render(&chip, 65536 + 4096);
    };
    std::vector<int16_t> stepped = triangle(6);
    double stepped_rms = ym_ac_rms(stepped.data() + 4096, 65536);
    // The same wave at a higher pitch, at its level; averaging over each
    // sample takes its upper harmonics off the highest (3.9 kHz) somewhat.
    struct Fast {
        uint32_t period;
        double tolerance;
    } fast[] = {{1, 0.15}, {2, 0.06}, {4, 0.06}, {5, 0.06}};
    for (const Fast &f : fast) {
        SCOPED_TRACE(f.period);
        std::vector<int16_t> out = triangle(f.period);
        double hz = 2000000.0 / (512 * f.period);
        EXPECT_NEAR(ym_peak_hz(out.data() + 4096, 65536), hz, hz * 0.005);
        EXPECT_NEAR(ym_ac_rms(out.data() + 4096, 65536) / stepped_rms, 1.0, f.tolerance);
    }

    // Holding shapes end where their stepped selves end: a tone carried at the
    // hold level (1 = full, 0 = silent) long after the fast ramp.
    struct Hold {
        uint32_t shape;
        double level;
    } holds[] = {{0x09, 0.0}, {0x0B, 1.0}, {0x0D, 1.0}, {0x0F, 0.0}, {0x04, 0.0}};
    YmChip reference;
    play_tone_a(&reference, 2000000, 50, 15);
    std::vector<int16_t> ref = render(&reference, 4410 + 882);
    double full = ym_ac_rms(ref.data() + 4410, 882);
    for (const Hold &h : holds) {
        SCOPED_TRACE(testing::Message() << "shape " << h.shape);
        YmChip chip;
        play_tone_a(&chip, 2000000, 50, 0x10);
        ym_chip_write(&chip, 11, 3);
        ym_chip_write(&chip, 13, h.shape);
        std::vector<int16_t> out = render(&chip, 4410 + 882);
        EXPECT_NEAR(ym_ac_rms(out.data() + 4410, 882) / full, h.level, 0.02);
    }
}

TEST(YmChip, AveragedNoiseStaysNoiseAtItsLevel) {
    // Noise periods stepped and averaged (at 8 MHz every period up to 11 is
    // averaged; at 2 MHz periods 1 and 2), alone on voice A at full level.
    struct Case {
        uint32_t clock, period;
    } cases[] = {{2000000, 8}, {2000000, 2}, {2000000, 1}, {8000000, 11}, {8000000, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "clock " << c.clock << " period " << c.period);
        YmChip chip;
        ym_chip_configure(&chip, c.clock, YM_TEST_RATE);
        ym_chip_write(&chip, 6, c.period);
        ym_chip_write(&chip, 7, 0x37);
        ym_chip_write(&chip, 8, 15);
        std::vector<int16_t> noise = render(&chip, 4096 * 32);
        // Averaging keeps the part of the noise below half the output rate: at
        // 8 MHz, period 1, a tenth of its power.
        EXPECT_GT(ym_ac_rms(noise.data(), noise.size()), 700.0);
        EXPECT_LT(spectral_peak_to_median(noise, 100, 6000), 8.0);
    }
}

TEST(YmChip, HighToneStaysCleanBesideStepsInTheSameSamples) {
    // The 6579 Hz tone of HighTonesDoNotAlias on voice A, and voice B on a
    // stepped envelope sawtooth (period 7, steps every 1.2 samples) gated by a
    // tone: many samples hold steps of both, which are drawn merged.
    YmChip chip;
    play_tone_a(&chip, 2000000, 19, 15);
    ym_chip_write(&chip, 2, 200);
    ym_chip_write(&chip, 7, 0x3C);  // tones A and B
    ym_chip_write(&chip, 9, 0x10);
    ym_chip_write(&chip, 11, 7);
    ym_chip_write(&chip, 13, 0x08);  // falling sawtooth, repeating
    const size_t n = 65536;
    std::vector<int16_t> out = render(&chip, n + 4096);
    std::vector<double> m = ym_spectrum(out.data() + 4096, n, true);
    double bin = double(YM_TEST_RATE) / n;
    // Voice B is a product of a 625 Hz square and a 1116 Hz sawtooth: all its
    // partials are sums and differences of their harmonics.
    const double a = 2000000.0 / (16 * 19), square = 2000000.0 / (16 * 200),
                 saw = 2000000.0 / (256 * 7);
    auto expected = [&](double hz) {
        if (fabs(hz - a) < 12 * bin || fabs(hz - 3 * a) < 12 * bin) return true;
        for (int i = 0; i * square < 24000; i++)
            for (int j = -20; j <= 20; j++)
                if (fabs(hz - fabs(i * square + j * saw)) < 12 * bin) return true;
        return false;
    };
    double fundamental = 0, worst = 0, worst_hz = 0;
    for (size_t i = size_t(50 / bin); i < size_t(18000 / bin); i++) {
        double hz = double(i) * bin;
        if (fabs(hz - a) < 12 * bin) fundamental = std::max(fundamental, m[i]);
        if (!expected(hz) && m[i] > worst) worst = m[i], worst_hz = hz;
    }
    EXPECT_LT(20 * log10(worst / fundamental), -60.0) << worst_hz;
}
