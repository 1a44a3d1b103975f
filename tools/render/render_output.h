// Where `sonavel render` puts the sound: a .wav or .raw file, or a WAV stream
// on standard output. Whole blocks go out through one buffer; every write and
// the close are checked.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "host/host_only.h"

enum RenderOutputKind { RENDER_OUTPUT_WAV, RENDER_OUTPUT_RAW };

struct RenderOutput {
    int fd = -1;
    std::string name;  // as given, for messages ("standard output" for -o -)
    RenderOutputKind kind = RENDER_OUTPUT_WAV;
    bool rewindable = false;  // a regular file: the header's sizes are set at the end
    bool created = false;     // the file did not exist before the open
    bool emptied = false;     // an existing file is emptied only by the first write
    uint64_t data_bytes = 0;  // sound bytes handed over so far
    uint64_t written = 0;     // bytes that reached the output, the header's included
    size_t buffered = 0;
    std::string error;  // the first failure, with its reason; then nothing more is written
    // Nonzero once the render is to stop (a signal): a write that the signal
    // interrupts is given up rather than resumed, and the last one does not
    // wait for a stalled reader.
    const volatile sig_atomic_t *stop = nullptr;
    bool given_up = false;  // a write was given up on a stop
};

// The kind a -o name asks for: ".wav" or "-" (a stream) for WAV, ".raw" for
// raw samples (letters in any case), and WAV for an existing device or pipe
// of any name (/dev/full, /dev/stdout, a FIFO). False for any other name.
bool render_output_kind(const char *name, RenderOutputKind *kind);

// Opens (creates or empties) the file, or takes standard output for "-", and
// writes the WAV header; the header of a stream or of anything but a regular
// file gives its lengths as unknown.
bool render_output_open(RenderOutput *output, const char *name);
// One block of interleaved 16-bit frames, as little-endian samples.
bool render_output_block(RenderOutput *output, const int16_t *frames, size_t frame_count);
// Writes out what is buffered, sets the header's sizes where it can, closes.
// Stopped before any block was handed over, it leaves the file as it was (and
// removes it if the open made it). Stopped later, a file's header covers the
// whole frames that reached it, and the file ends there.
bool render_output_close(RenderOutput *output);
