// Measuring rendered sound: spectrum peaks, AC levels, and loading fixtures.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#define YM_TEST_RATE 44100

// Magnitudes of the first n/2 bins of a Hann-windowed (or Blackman-Harris for
// `sharp`) FFT of the first n samples, n a power of two.
std::vector<double> ym_spectrum(const int16_t *samples, size_t n, bool sharp = false);

// The strongest frequency between low_hz and high_hz, refined between bins.
double ym_peak_hz(const int16_t *samples, size_t n, double low_hz = 20.0, double high_hz = 20000.0);

// Root mean square around the straight line that fits the samples best, so
// that neither DC nor the slow drift of the output's DC removal counts.
double ym_ac_rms(const int16_t *samples, size_t n);
