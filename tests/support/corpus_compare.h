// Whole-track comparison of our codec path (the render tool, in-process)
// with an independent decoder's output for every file of a corpus folder.
#pragma once

#include <string>
#include <vector>

#include "support/fixtures.h"

namespace fixtures {

// The files in the folder whose names end in the three-letter suffix (any
// case), sorted; empty when the folder is absent.
std::vector<std::string> corpus_files(const std::string &folder, const char *suffix);

struct Comparison {
    long shift = 0;         // ours[i + shift] lines up with reference[i]
    double snr = 0;         // dB over the frames both carry
    long our_frames = 0;    // frames of sound we delivered
    long their_frames = 0;  // frames of sound the reference delivered
};

// Lines the two up (searching up to max_shift frames either way) and
// compares them up to where the shorter one ends.
Comparison compare_tracks(const Samples &ours, const Samples &reference, long max_shift);

}  // namespace fixtures
