// Where an Ogg file's stream ends when the file is padded with zero bytes
// (preallocated or padded files). The decoder looks for the last page by
// reading backwards from the end of its source, which over a long run of
// zeros takes minutes; the source instead ends where the last page ends.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The offset just behind the last Ogg page that a run of trailing zero bytes
// follows, or `size` when the file does not end that way (no trailing zeros,
// or something other than a page before them).
uint32_t ogg_stream_end(int handle, uint32_t size);

// The checksum an Ogg page header carries, over the page's bytes with the
// checksum field taken as zero.
uint32_t ogg_page_checksum(const uint8_t *page, size_t length);
