// Test streams whose setup carries one codebook more than the encoder wrote.
#pragma once

#include <stdint.h>

#include <string>

// Copies the Ogg Vorbis file at `from` to `to` with a codebook of `entries`
// used entries (a complete code, one dimension, no lookup table) added after
// the setup's last book. Nothing refers to it, but the decoder builds it with
// the others. False when `from` cannot be read as one plain Vorbis stream.
bool ogg_write_with_extra_book(const std::string &from, const std::string &to, uint32_t entries);
