// The MP3 codec's pieces that its tests and tools reach besides the record.
#pragma once

#include <stdint.h>

// A position is libmad's timer: whole seconds and a fraction in units of
// 1/352800000 second.

// The player screen's position text, hours:minutes:seconds ("01:02:03").
void mp3_format_position(uint32_t seconds, uint32_t fraction, char *out, unsigned out_size);
// minutes:seconds.milliseconds, minutes not wrapped at 60 ("3:07.052").
void mp3_format_duration(uint32_t seconds, uint32_t fraction, char *out, unsigned out_size);

// A consistent snapshot of the codec's counters, taken between two blocks.
struct Mp3Inspection {
    int leftover_count;       // decoded frames waiting for the next block
    uint32_t frames_decoded;  // MPEG frames decoded since init
    bool failed;              // an unrecoverable decoding error happened
};
Mp3Inspection mp3_inspect(void);
