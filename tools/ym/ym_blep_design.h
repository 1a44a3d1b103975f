// The design of the YM chip's band-limited step table, in double precision on
// the host: ym_blep_table writes it out as the constant table the chip ships
// (ym/ym_blep_steps.cpp), and the tests check the two agree.
#pragma once

#include <stdint.h>

#include "ym/ym_blep.h"

// Fills YM_BLEP_PHASES rows of YM_BLEP_TAPS taps.
void ym_blep_design(int16_t *taps);

// The YM2149's normalised output for the 32 envelope steps, the curve the
// chip's DAC table (kYmDac, in units of YM_DAC_MAX) is rounded from.
extern const double kYmDacLevels[32];
