// A look at each link's codebooks before Tremor decodes with them. Tremor
// (unlike the reference decoder) accepts codebooks whose code lengths do not
// make a complete prefix code, leaves later books of the setup unbuilt, and
// then divides by an unbuilt book's zero dimension while decoding. Such a
// stream is refused at load instead.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <tremor/ivorbisfile.h>

// The setup header packet ("\x05vorbis" and what follows): false when one of
// its codebooks has no dimensions or code lengths that over- or under-fill
// the code (a single used entry is allowed). A packet that ends or breaks
// off before the books do is left to the decoder, which refuses it.
bool ogg_setup_codebooks_sound(const uint8_t *packet, size_t size);

// Reads the header pages of every link the opened decoder found, through its
// own handle on the file at path: false when any link's setup fails the check.
bool ogg_stream_codebooks_sound(const char *path, const OggVorbis_File *decoder);
