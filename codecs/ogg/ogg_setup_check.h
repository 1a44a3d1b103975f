// A look at each link's codebooks before Tremor decodes with them. Tremor
// (unlike the reference decoder) accepts codebooks whose code lengths do not
// make a complete prefix code, leaves later books of the setup unbuilt, and
// then divides by an unbuilt book's zero dimension while decoding. Such a
// stream is refused at load instead.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <tremor/ivorbisfile.h>

// Tremor builds a link's codebooks when it decodes the link's first audio
// packet, inside the fill callback, and takes working space on the stack for
// each used entry of a book: an int and a pointer. A book whose table would
// take more than this of the audio thread's 64 KB (4096 entries with 64-bit
// pointers, 6144 on the console) is refused; libvorbis's largest books (5.1
// streams) have 3125 used entries.
#define OGG_BOOK_STACK_BUDGET (48 * 1024)
#define OGG_BOOK_MOST_USED_ENTRIES (OGG_BOOK_STACK_BUDGET / (sizeof(int) + sizeof(void *)))

// The setup header packet ("\x05vorbis" and what follows): false when one of
// its codebooks has no dimensions, code lengths that over- or under-fill the
// code (a single used entry is allowed), or more used entries than the
// stack allows. A packet that ends or breaks
// off before the books do is left to the decoder, which refuses it.
bool ogg_setup_codebooks_sound(const uint8_t *packet, size_t size);

// Reads the header pages of every link the opened decoder found, through its
// own handle on the file at path: false when any link's setup fails the check.
bool ogg_stream_codebooks_sound(const char *path, const OggVorbis_File *decoder);
