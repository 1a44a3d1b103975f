// Builds the band-limited step table: a Blackman-windowed sinc impulse with its
// cut-off below the output's Nyquist frequency, integrated into a step for each
// sub-sample phase and stored as per-sample differences.
#include "ym/ym_blep.h"

#include <math.h>

// Cut-off as a fraction of the output rate: high enough to keep the treble,
// low enough that the window's transition band folds only into the top octave.
#define YM_BLEP_CUTOFF 0.42
#define YM_BLEP_OVERSAMPLE 64  // integration points per output sample

static double ym_blep_impulse(double x) {
    const double half = YM_BLEP_TAPS / 2.0;
    if (x <= -half || x >= half) return 0.0;
    double window = 0.42 + 0.5 * cos(M_PI * x / half) + 0.08 * cos(2.0 * M_PI * x / half);
    double arg = 2.0 * YM_BLEP_CUTOFF * x;
    double sinc = arg == 0.0 ? 1.0 : sin(M_PI * arg) / (M_PI * arg);
    return 2.0 * YM_BLEP_CUTOFF * sinc * window;
}

struct YmBlepTable {
    int16_t taps[YM_BLEP_PHASES * YM_BLEP_TAPS];
};

static YmBlepTable ym_blep_build_table(void) {
    YmBlepTable table;
    const double unit = double(1 << YM_BLEP_UNIT_BITS);
    for (int phase = 0; phase < YM_BLEP_PHASES; phase++) {
        int16_t *row = &table.taps[phase * YM_BLEP_TAPS];
        // Tap k is the step's growth from sample k-1 to sample k, the step's
        // centre lying at YM_BLEP_DELAY + phase / YM_BLEP_PHASES.
        double centre = YM_BLEP_DELAY + double(phase) / YM_BLEP_PHASES;
        const double dx = 1.0 / YM_BLEP_OVERSAMPLE;
        double t = -YM_BLEP_TAPS / 2.0 + dx / 2;  // impulse time, midpoint rule
        double integral = 0.0, previous = 0.0;
        int sum = 0;
        for (int k = 0; k < YM_BLEP_TAPS; k++) {
            for (; t < k - centre; t += dx) integral += ym_blep_impulse(t) * dx;
            row[k] = int16_t(lrint((integral - previous) * unit));
            sum += row[k];
            previous = integral;
        }
        // Rounding must not leave a residue, or the running sum would drift.
        row[YM_BLEP_DELAY] = int16_t(row[YM_BLEP_DELAY] + ((1 << YM_BLEP_UNIT_BITS) - sum));
    }
    return table;
}

const int16_t *ym_blep_table(void) {
    static const YmBlepTable table = ym_blep_build_table();
    return table.taps;
}

struct YmBoxTable {
    int16_t taps[YM_BLEP_PHASES * YM_BOX_TAPS];
};

// A step at sample YM_BLEP_DELAY + p seen through a one-sample box centred on
// each output sample: 0 up to p - 1/2, then a ramp, then 1 from p + 1/2.
static YmBoxTable ym_box_build_table(void) {
    YmBoxTable table;
    const int unit = 1 << YM_BLEP_UNIT_BITS;
    for (int phase = 0; phase < YM_BLEP_PHASES; phase++) {
        double p = double(phase) / YM_BLEP_PHASES;
        int first = int(lrint((p < 0.5 ? 0.5 - p : 0.0) * unit));
        int second = int(lrint((p > 0.5 ? 1.5 - p : 1.0) * unit));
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
