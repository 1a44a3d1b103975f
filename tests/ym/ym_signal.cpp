/*
 * Measures 16-bit sound for tests. ym_spectrum removes the mean, applies a window and runs ym_fft
 * in place; ym_peak_hz searches the resulting magnitudes and converts bins to hertz with
 * YM_TEST_RATE. ym_ac_rms works on the samples directly, without a spectrum.
 */
#include "ym_signal.h"

#include <math.h>

#include <complex>

static void ym_fft(std::vector<std::complex<double>> *data) {
    size_t n = data->size();
    std::vector<std::complex<double>> &a = *data;
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        // Counts j up in bit-reversed order, for n = 8: 0, 4, 2, 6, 1, 5, 3, 7. Swapping only when
        // i < j keeps a pair from being swapped back.
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w(cos(-2 * M_PI / double(len)), sin(-2 * M_PI / double(len)));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk(1.0, 0.0);
            for (size_t k = 0; k < len / 2; k++) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

std::vector<double> ym_spectrum(const int16_t *samples, size_t n, bool sharp) {
    std::vector<std::complex<double>> data(n);
    double mean = 0;
    for (size_t i = 0; i < n; i++) mean += samples[i];
    mean /= double(n);
    for (size_t i = 0; i < n; i++) {
        double x = 2 * M_PI * double(i) / double(n - 1);
        double w = sharp ? 0.35875 - 0.48829 * cos(x) + 0.14128 * cos(2 * x) - 0.01168 * cos(3 * x)
                         : 0.5 - 0.5 * cos(x);
        data[i] = (samples[i] - mean) * w;
    }
    ym_fft(&data);
    std::vector<double> magnitude(n / 2);
    for (size_t i = 0; i < n / 2; i++) magnitude[i] = std::abs(data[i]);
    return magnitude;
}

double ym_peak_hz(const int16_t *samples, size_t n, double low_hz, double high_hz) {
    std::vector<double> m = ym_spectrum(samples, n);
    double bin_hz = double(YM_TEST_RATE) / double(n);
    // Starting at bin 1 or above leaves a left neighbour for the interpolation; the limit on last
    // leaves a right one. With n = 4096 a bin is 10.77 Hz wide, so 20 Hz gives first = 2.
    size_t first = size_t(low_hz / bin_hz) + 1, last = size_t(high_hz / bin_hz);
    if (last >= m.size() - 1) last = m.size() - 2;
    size_t best = first;
    for (size_t i = first; i <= last; i++)
        if (m[i] > m[best]) best = i;
    // Parabolic interpolation on the log magnitudes around the peak.
    double a = log(m[best - 1] + 1e-9), b = log(m[best] + 1e-9), c = log(m[best + 1] + 1e-9);
    // Equal neighbours give a shift of 0; a right neighbour as high as the peak gives 0.5.
    double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return (double(best) + shift) * bin_hz;
}

double ym_ac_rms(const int16_t *samples, size_t n) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < n; i++) {
        double x = double(i), y = samples[i];
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    // Least-squares line, which needs at least two samples. For 0, 1, 2 the slope is 1 and the
    // offset 0, so a pure ramp measures 0.
    double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    double offset = (sy - slope * sx) / double(n);
    double sum2 = 0;
    for (size_t i = 0; i < n; i++) {
        double e = samples[i] - (offset + slope * double(i));
        sum2 += e * e;
    }
    return sqrt(sum2 / double(n));
}
