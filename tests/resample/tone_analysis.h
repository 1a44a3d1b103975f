// Measures of a test tone in rendered sound: its frequency and what else the
// spectrum holds.
#pragma once

#include <stddef.h>

#include "support/fixtures.h"

namespace fixtures {

// The mean frequency in Hz of the left channel over `frames` frames from
// `first`, from its rising zero crossings (0 when it has fewer than two).
double tone_frequency(const Samples &stereo, size_t first, size_t frames, double rate);

struct Spectrum {
    double peak_hz = 0;  // the strongest component
    double spur_db = 0;  // the strongest component more than `apart` Hz from it, relative to it
    double spur_hz = 0;
};

// The left channel's spectrum over 32768 frames from `first` (Blackman-Harris
// window, whose side lobes lie below -92 dB).
Spectrum tone_spectrum(const Samples &stereo, size_t first, double rate, double apart);

}  // namespace fixtures
