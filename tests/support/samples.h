// Blocks of 16-bit samples (stereo frames: left, then right), as the tests,
// the fuzz targets and the render tool pass them around.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

namespace fixtures {

using Samples = std::vector<int16_t>;

// True when samples [first, last) are all 0 (last is clipped to the size);
// false for an empty range.
inline bool is_silent(const Samples &samples, size_t first, size_t last) {
    last = std::min(last, samples.size());
    return first < last &&
           std::all_of(samples.begin() + (ptrdiff_t)first, samples.begin() + (ptrdiff_t)last,
                       [](int16_t sample) { return sample == 0; });
}

// True when every sample is 0 (an empty block too).
inline bool is_silent(const Samples &samples) {
    return samples.empty() || is_silent(samples, 0, samples.size());
}

}  // namespace fixtures
