// The Ogg Vorbis codec's pieces that its tests and tools reach besides the record.
#pragma once

#include <stdint.h>

// The player screen's position text from the decoder's time in milliseconds
// (its low 32 bits): hours:minutes:seconds, "01:02:03".
void ogg_format_time(uint32_t milliseconds, char *out, unsigned out_size);

// A consistent snapshot of the codec's state, taken between two blocks.
struct OggInspection {
    unsigned staged_count;  // decoded frames waiting for the next block
    bool decoder_open;      // load opened a stream that end has not released
};
OggInspection ogg_inspect(void);
