// Builds the band-limited step table: a Blackman-windowed sinc impulse with its
// cut-off below the output's Nyquist frequency, integrated into a step for each
// sub-sample phase and stored as per-sample differences.
#include "ym/ym_blep.h"

#include <math.h>

#include <vector>

// State: none that changes. The two tables are built on first use (the
// language guarantees that exactly one thread builds each) and stay fixed.

// Cut-off as a fraction of the output rate: high enough to keep the treble,
// low enough that the window's transition band folds only into the top octave.
#define YM_BLEP_CUTOFF 0.42
#define YM_BLEP_OVERSAMPLE 2  // integration points per phase step

// The impulse spans YM_BLEP_DELAY samples either side of its centre, so that
// every phase's step is complete within the taps (0 at the first, 1 at the last).
static double ym_blep_impulse(double x) {
    const double half = YM_BLEP_DELAY;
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
    // The impulse's running integral on a grid fine enough that every tap
    // boundary of every phase falls on a grid point (midpoint rule).
    const int per_sample = YM_BLEP_PHASES * YM_BLEP_OVERSAMPLE;
    const int points = YM_BLEP_TAPS * per_sample;
    std::vector<double> integral(points + 1, 0.0);
    const double dx = 1.0 / per_sample;
    for (int j = 0; j < points; j++)
        integral[j + 1] = integral[j] + ym_blep_impulse(-YM_BLEP_DELAY + (j + 0.5) * dx) * dx;

    YmBlepTable table;
    const double unit = double(1 << YM_BLEP_UNIT_BITS);
    for (int phase = 0; phase < YM_BLEP_PHASES; phase++) {
        int16_t *row = &table.taps[phase * YM_BLEP_TAPS];
        // Tap k is the step's growth from sample k-1 to sample k, the step's
        // centre lying at YM_BLEP_DELAY + phase / YM_BLEP_PHASES.
        double previous = 0.0;
        int sum = 0;
        for (int k = 0; k < YM_BLEP_TAPS; k++) {
            int j = (k * YM_BLEP_PHASES - phase) * YM_BLEP_OVERSAMPLE;
            double now = j < 0 ? 0.0 : integral[j];
            row[k] = int16_t(lrint((now - previous) * unit));
            sum += row[k];
            previous = now;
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
