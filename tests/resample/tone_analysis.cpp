/*
 * Measures a tone in two ways: by timing its rising zero crossings, and by a windowed Fourier
 * transform that also finds the strongest component away from the peak. Both read only the left
 * channel, the even indices of the interleaved samples. Past the end of the sound, the first
 * shortens its range while the second reads zeros.
 */
#include "tone_analysis.h"

#include <math.h>

#include <complex>
#include <vector>

namespace fixtures {

double tone_frequency(const Samples &stereo, size_t first, size_t frames, double rate) {
    double first_crossing = -1, last_crossing = -1;
    long crossings = 0;
    size_t end = first + frames;
    if (end > stereo.size() / 2) end = stereo.size() / 2;
    for (size_t i = first + 1; i < end; i++) {
        double a = stereo[(i - 1) * 2], b = stereo[i * 2];
        if (a < 0 && b >= 0) {
            // Places the crossing between two samples on a straight line: -300 then 100 gives 0.75
            // of a frame. As a < 0 <= b, the divisor is never zero.
            double at = (double)(i - 1) + a / (a - b);
            if (first_crossing < 0) first_crossing = at;
            last_crossing = at;
            crossings++;
        }
    }
    if (crossings < 2) return 0;
    // n crossings span n - 1 periods: 11 crossings over 441 frames at 44100 Hz give 1000 Hz.
    return (double)(crossings - 1) * rate / (last_crossing - first_crossing);
}

// Works in place and needs a length that is a power of two.
static void fft(std::vector<std::complex<double>> &x) {
    size_t n = x.size();
    // Puts the values in bit-reversed order, with j counting from the top bit down: for n = 8,
    // index 1 pairs with 4. Swapping only when i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        std::complex<double> step = std::polar(1.0, -2 * M_PI / (double)length);
        for (size_t i = 0; i < n; i += length) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < length / 2; k++, w *= step) {
                std::complex<double> u = x[i + k], v = x[i + k + length / 2] * w;
                x[i + k] = u + v;
                x[i + k + length / 2] = u - v;
            }
        }
    }
}

Spectrum tone_spectrum(const Samples &stereo, size_t first, double rate, double apart) {
    const size_t n = 32768;
    std::vector<std::complex<double>> x(n);
    for (size_t i = 0; i < n; i++) {
        size_t at = (first + i) * 2;
        double sample = at < stereo.size() ? stereo[at] : 0;
        double phase = 2 * M_PI * (double)i / (double)n;
        double window =
            0.35875 - 0.48829 * cos(phase) + 0.14128 * cos(2 * phase) - 0.01168 * cos(3 * phase);
        x[i] = sample * window;
    }
    fft(x);
    size_t peak = 1;
    for (size_t k = 1; k < n / 2; k++)
        if (std::abs(x[k]) > std::abs(x[peak])) peak = k;
    Spectrum s;
    s.peak_hz = (double)peak * rate / (double)n;
    double spur = 0;
    // Bins below 20 Hz hold the window's view of any offset, not a tone.
    for (size_t k = 1; k < n / 2; k++) {
        double hz = (double)k * rate / (double)n;
        if (hz < 20 || fabs(hz - s.peak_hz) <= apart) continue;
        if (std::abs(x[k]) > spur) {
            spur = std::abs(x[k]);
            s.spur_hz = hz;
        }
    }
    // The small term keeps the logarithm finite when no other component was found.
    s.spur_db = 20 * log10((spur + 1e-12) / std::abs(x[peak]));
    return s;
}

}  // namespace fixtures
