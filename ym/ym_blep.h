// Band-limited steps for the chip's output. Every change of the chip's summed
// output is a step at an exact (sub-sample) time; instead of a hard edge, which
// would alias, the step is drawn as a windowed-sinc ramp spread over
// YM_BLEP_TAPS output samples. The kernel holds the ramp's differences, so the
// output is the running sum of everything added.
#pragma once

#include <stdint.h>

#define YM_BLEP_TAPS 16       // output samples a step is spread over
#define YM_BLEP_PHASES 256    // sub-sample positions of a step
#define YM_BLEP_UNIT_BITS 14  // each phase's taps sum to exactly 1 << 14
// The step's centre lies this many samples after the sample it was added at.
#define YM_BLEP_DELAY (YM_BLEP_TAPS / 2 - 1)

// YM_BLEP_PHASES rows of YM_BLEP_TAPS taps: a constant table (ym_blep_steps.cpp,
// written by tools/ym's ym_blep_table from the windowed-sinc design there).
extern const int16_t kYmBlepSteps[YM_BLEP_PHASES * YM_BLEP_TAPS];
const int16_t *ym_blep_table(void);

// A cheaper step for the noise generator, whose changes are noise anyway: the
// step averaged over one output sample (a box filter), YM_BOX_TAPS taps per
// phase starting at tap YM_BLEP_DELAY, with the same delay as the full step.
#define YM_BOX_TAPS 3
const int16_t *ym_box_table(void);

// The band-limited step's growth per sample of delay, at a step in the middle
// of a sample: YM_BLEP_TAPS taps in Q(YM_BLEP_UNIT_BITS - 4) per sample,
// summing to 0. A step of size d moved by e samples from the middle adds
// d * e times these to the step at the middle, to first order.
#define YM_SLOPE_UNIT_BITS (YM_BLEP_UNIT_BITS - 4)
const int16_t *ym_blep_slope(void);
