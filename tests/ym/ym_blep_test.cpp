// The chip's constant tables against the designs they were made from: the
// shipped step table is exactly the double-precision design, and the DAC table
// is the published curve rounded.
#include <gtest/gtest.h>
#include <math.h>

#include "ym/ym_chip_parts.h"
#include "ym_blep_design.h"

namespace {

TEST(YmTables, ShippedStepTableIsTheDesign) {
    static int16_t designed[YM_BLEP_PHASES * YM_BLEP_TAPS];
    ym_blep_design(designed);
    for (int i = 0; i < YM_BLEP_PHASES * YM_BLEP_TAPS; i++)
        ASSERT_EQ(kYmBlepSteps[i], designed[i])
            << "phase " << i / YM_BLEP_TAPS << " tap " << i % YM_BLEP_TAPS;
}

TEST(YmTables, EveryStepRowRisesByExactlyOneUnit) {
    for (int phase = 0; phase < YM_BLEP_PHASES; phase++) {
        int sum = 0;
        for (int k = 0; k < YM_BLEP_TAPS; k++) sum += kYmBlepSteps[phase * YM_BLEP_TAPS + k];
        ASSERT_EQ(sum, 1 << YM_BLEP_UNIT_BITS) << phase;
    }
}

TEST(YmTables, BoxStepsRampAcrossTheSampleTheStepFallsIn) {
    const int16_t *box = ym_box_table();
    const int unit = 1 << YM_BLEP_UNIT_BITS;
    // Phase p (in 256ths of a sample): the first tap holds what lies before
    // the box's middle, the last what lies after it.
    struct {
        int phase, first, second, third;
    } cases[] = {{0, unit / 2, unit / 2, 0},
                 {64, unit / 4, unit * 3 / 4, 0},
                 {128, 0, unit, 0},
                 {192, 0, unit * 3 / 4, unit / 4},
                 {255, 0, unit / 2 + 64, unit / 2 - 64}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phase);
        EXPECT_EQ(box[c.phase * YM_BOX_TAPS], c.first);
        EXPECT_EQ(box[c.phase * YM_BOX_TAPS + 1], c.second);
        EXPECT_EQ(box[c.phase * YM_BOX_TAPS + 2], c.third);
    }
}

TEST(YmTables, DacTableIsThePublishedCurveRounded) {
    for (int step = 0; step < 32; step++)
        EXPECT_EQ(kYmDac[step], lrint(kYmDacLevels[step] * YM_DAC_MAX)) << step;
}

}  // namespace
