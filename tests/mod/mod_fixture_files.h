// Small module files written byte by byte for the cases the module writer
// does not make: an S3M laid out so that its last pattern ends the file, and
// an XM whose volume envelope has chosen points and sustain.
#pragma once

#include <stdint.h>

#include <vector>

// One instrument with a sine sample of `sample_bytes` bytes, then one pattern
// of 64 rows that plays it; the pattern's data are the file's last bytes,
// followed by `trailing` zero bytes.
std::vector<uint8_t> s3m_ending_with_its_pattern(int sample_bytes, int trailing);

// One instrument whose volume envelope has `points` points (at most 12), its
// sustain at point `sustain` and the envelope type `type` (1 on, 2 sustain,
// 4 loop), and one pattern that plays its note.
std::vector<uint8_t> xm_with_volume_envelope(uint8_t points, uint8_t sustain, uint8_t type);
