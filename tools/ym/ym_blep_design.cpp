// A Blackman-windowed sinc impulse with its cut-off below the output's Nyquist
// frequency, integrated into a step for each sub-sample phase and stored as
// per-sample differences.
#include "ym_blep_design.h"

#include <math.h>

#include <vector>

// The curve published with the Ayumi AY/YM emulator. A fixed level v sounds
// like envelope step 2v + 1, so fixed level 0 is silent.
const double kYmDacLevels[32] = {
    0.000000, 0.000000, 0.003784, 0.006867, 0.010224, 0.012604, 0.015412, 0.018906,
    0.023682, 0.029282, 0.035309, 0.040070, 0.047776, 0.057649, 0.067247, 0.076768,
    0.091066, 0.109270, 0.128405, 0.146822, 0.174273, 0.208881, 0.243488, 0.278935,
    0.332021, 0.398993, 0.465751, 0.532219, 0.632242, 0.753857, 0.877272, 1.000000};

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

void ym_blep_design(int16_t *taps) {
    // The impulse's running integral on a grid fine enough that every tap
    // boundary of every phase falls on a grid point (midpoint rule).
    const int per_sample = YM_BLEP_PHASES * YM_BLEP_OVERSAMPLE;
    const int points = YM_BLEP_TAPS * per_sample;
    std::vector<double> integral(points + 1, 0.0);
    const double dx = 1.0 / per_sample;
    for (int j = 0; j < points; j++)
        integral[j + 1] = integral[j] + ym_blep_impulse(-YM_BLEP_DELAY + (j + 0.5) * dx) * dx;

    const double unit = double(1 << YM_BLEP_UNIT_BITS);
    for (int phase = 0; phase < YM_BLEP_PHASES; phase++) {
        int16_t *row = &taps[phase * YM_BLEP_TAPS];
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
}
