// Reading MPEG audio frame headers, to cut encoder output into exact frames,
// and a plain libmad decode of a whole file as the reference sound.
#pragma once

#include <stddef.h>

#include <vector>

#include "fixtures.h"

namespace fixtures {

// Byte offsets of the frames in an MPEG audio byte stream that starts with a
// frame and holds nothing but frames (an encoder's output without tags).
std::vector<size_t> mpeg_frame_offsets(const std::vector<unsigned char> &bytes);
// The first `count` frames of such a stream.
std::vector<unsigned char> first_mpeg_frames(const std::vector<unsigned char> &bytes, size_t count);

// The whole stream decoded by libmad in the simplest loop (with the guard
// bytes behind it), scaled as the codec scales: stereo frames, a single
// channel doubled. Damaged frames are skipped.
Samples libmad_decode(const std::vector<unsigned char> &bytes);

}  // namespace fixtures
