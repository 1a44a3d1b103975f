// The sound back ends behind one small record, chosen by name.
#pragma once

#include <stdint.h>

#include <string>

#include "host/host_only.h"

struct AudioBackend {
    const char *name;
    // argument: what follows "name:" in --audio (the wav file), or "".
    bool (*open)(const char *argument, std::string *error);
    // Takes mixed stereo frames (the clock's rounds, or the pump's blocks).
    void (*write)(const int16_t *frames, unsigned frame_count);
    // Writes out what is buffered; the process ends right after.
    void (*close)();
    // True when the back end pulls from the mixer at the device's pace itself.
    bool device_paced;
    // False when write throws the frames away: then they are not even mixed.
    bool keeps_frames;
    // Real clock: blocks a channel may hold ahead of the output, and how many
    // are taken at a time (a device takes one a callback; the pump this many).
    int queue_blocks;
    int refill_blocks;
};

// Kernel lock held: hands mixed frames to the open back end.
void audio_backend_write_locked(const int16_t *frames, unsigned frame_count);
// Opens the null back end when the program did not choose one (tools, tests).
void audio_backend_ensure_open();
