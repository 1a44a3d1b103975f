// The band-limited step tables: the windowed-sinc step, a constant table
// designed on the host (ym_blep_steps.cpp), and the box step and the step's
// slope, built from integers on first use.
#include "ym/ym_blep.h"

// State: none that changes. The two built tables are made on first use (the
// language guarantees that exactly one thread builds each) and stay fixed.

const int16_t *ym_blep_table(void) {
    return kYmBlepSteps;
}

struct YmBoxTable {
    int16_t taps[YM_BLEP_PHASES * YM_BOX_TAPS];
};

// A step at sample YM_BLEP_DELAY + p seen through a one-sample box centred on
// each output sample: 0 up to p - 1/2, then a ramp, then 1 from p + 1/2. With
// p = phase / YM_BLEP_PHASES every value is a whole number of units.
static YmBoxTable ym_box_build_table(void) {
    YmBoxTable table;
    const int unit = 1 << YM_BLEP_UNIT_BITS;
    const int per_phase = unit / YM_BLEP_PHASES;
    const int half = YM_BLEP_PHASES / 2;
    for (int phase = 0; phase < YM_BLEP_PHASES; phase++) {
        int first = phase < half ? (half - phase) * per_phase : 0;
        int second = phase > half ? (3 * half - phase) * per_phase : unit;
        int16_t *row = &table.taps[phase * YM_BOX_TAPS];
        row[0] = int16_t(first);
        row[1] = int16_t(second - first);
        row[2] = int16_t(unit - second);
    }
    return table;
}

const int16_t *ym_box_table(void) {
    static const YmBoxTable table = ym_box_build_table();
    return table.taps;
}

struct YmSlopeTable {
    int16_t taps[YM_BLEP_TAPS];
};

// A central difference of the step table a quarter sample either side of the
// middle, from the integer table itself so that it matches the steps exactly.
static YmSlopeTable ym_slope_build_table(void) {
    const int16_t *steps = ym_blep_table();
    const int16_t *early = steps + (YM_BLEP_PHASES / 2 - YM_BLEP_PHASES / 8) * YM_BLEP_TAPS;
    const int16_t *late = steps + (YM_BLEP_PHASES / 2 + YM_BLEP_PHASES / 8) * YM_BLEP_TAPS;
    YmSlopeTable table;
    int sum = 0;
    for (int k = 0; k < YM_BLEP_TAPS; k++) {
        // (late - early) / (1/4 sample), scaled from Q14 to Q10.
        int difference = late[k] - early[k];
        table.taps[k] = int16_t(difference >= 0 ? (difference + 2) / 4 : -((2 - difference) / 4));
        sum += table.taps[k];
    }
    // An impulse carries no lasting level: the taps must cancel exactly.
    table.taps[YM_BLEP_DELAY] = int16_t(table.taps[YM_BLEP_DELAY] - sum);
    return table;
}

const int16_t *ym_blep_slope(void) {
    static const YmSlopeTable table = ym_slope_build_table();
    return table.taps;
}
