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
    // Set around decoding: once Tremor has been given a block the heap would
    // have refused (platform/heap_borrow.h), reads fail, so its call ends
    // soon. Never while it opens the stream: an open that fails halfway keeps
    // everything it had built for the links found so far.
    bool cut_when_borrowed;
};

// Takes over an open handle: measures where its stream ends and starts at 0.
void ogg_source_open(OggSource *source, int handle);

// Reads stop at the source's end and a seek from the end counts from there,
// so the decoder never sees zero padding behind the stream.
extern const ov_callbacks ogg_file_callbacks;
