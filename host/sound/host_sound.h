// The sound back ends, one record each in one table: the one --audio names
// opens and attaches its sink to the audio channels' mixer.
#pragma once

#include <string>

#include "host/host_only.h"
#include "host/services/host_audio.h"

struct HostSoundBackend {
    const char *name;
    // What follows "name:" in --audio, as the usage text names it ("FILE"), or
    // null for a back end that takes nothing.
    const char *argument;
    // argument: what follows "name:" in --audio, or "".
    bool (*open)(const char *argument, std::string *error);
    HostAudioSink sink;
};

extern const HostSoundBackend host_sdl_sound;
extern const HostSoundBackend host_null_sound;
extern const HostSoundBackend host_wav_sound;

// Every back end, in the order the usage text names them.
extern const HostSoundBackend *const host_sound_backends[];
extern const int host_sound_backend_count;

// The back end a --audio value names ("sdl", "wav:FILE"), or null.
const HostSoundBackend *host_sound_find(const std::string &spec);
// The names as the usage text gives them ("wav:FILE"): separator between
// two, last before the last ("sdl, null or wav:FILE").
std::string host_sound_names(const char *separator, const char *last);

// Opens the back end named by spec, or "" for sdl when a device opens and null
// otherwise. Real clock: sdl is paced by the device, null and wav by the
// services' pump at real time. Virtual clock: each mixed round goes straight
// to the back end (sdl is refused there).
bool host_sound_open(const std::string &spec, std::string *error);
