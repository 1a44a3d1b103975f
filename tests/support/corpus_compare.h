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

// A reference decode of stereo frames at `rate` converted to the output's
// 44100 Hz by sox (its own high-quality converter), using `scratch` for the
// files; empty on failure.
Samples resample_reference(const Samples &stereo, long rate, const std::string &scratch);

// The sampling rate a codec's header line names ("... stream at 48000Hz"),
// 0 when there is none.
long printed_stream_rate(const std::string &console_text);

}  // namespace fixtures
