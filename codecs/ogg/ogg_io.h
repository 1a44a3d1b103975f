// Tremor's data source over the console's file services: the decoder pulls
// the file through these callbacks as it needs it. Each receives the address
// of the track's OggSource.
#pragma once

#include <stdint.h>
#include <tremor/ivorbisfile.h>

struct OggSource {
    int handle;         // the open file, 0 when none
    uint32_t end;       // where the stream's bytes end (see ogg_stream_end.h)
    uint32_t position;  // the next byte a read delivers
};

// Takes over an open handle: measures where its stream ends and starts at 0.
void ogg_source_open(OggSource *source, int handle);

// Reads stop at the source's end and a seek from the end counts from there,
// so the decoder never sees zero padding behind the stream.
extern const ov_callbacks ogg_file_callbacks;
