// The sound back ends' table, and the choice among them.
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "host/services/host_clock.h"
#include "host/sound/host_sound.h"

namespace {

bool null_open(const char *, std::string *) {
    return true;
}

}  // namespace

const HostSoundBackend host_null_sound = {"null", nullptr, null_open, host_audio_silent_sink};

const HostSoundBackend *const host_sound_backends[] = {&host_sdl_sound, &host_null_sound,
                                                       &host_wav_sound};
const int host_sound_backend_count = sizeof host_sound_backends / sizeof host_sound_backends[0];

// Splits spec at its first colon and matches only when the colon's presence agrees with the table
// entry: "wav" and "sdl:" both give null. "wav:" is found with an empty argument, which wav_open
// then refuses.
const HostSoundBackend *host_sound_find(const std::string &spec) {
    std::string name = spec.substr(0, spec.find(':'));
    bool has_argument = spec.find(':') != std::string::npos;
    for (const HostSoundBackend *backend : host_sound_backends)
        if (name == backend->name && has_argument == (backend->argument != nullptr)) return backend;
    return nullptr;
}

std::string host_sound_names(const char *separator, const char *last) {
    std::string names;
    for (int i = 0; i < host_sound_backend_count; i++) {
        const HostSoundBackend *backend = host_sound_backends[i];
        // With three entries, i = 1 adds separator and i = 2 adds last; the first name gets
        // neither.
        if (i > 0) names += i + 1 < host_sound_backend_count ? separator : last;
        names += backend->name;
        if (backend->argument != nullptr) names += std::string(":") + backend->argument;
    }
    return names;
}

// Read *error only after a false result: a failed automatic sdl open leaves its text there even
// though the null fallback succeeds.
bool host_sound_open(const std::string &spec, std::string *error) {
    static std::mutex opening;  // one back end, opened once
    std::lock_guard<std::mutex> guard(opening);
    // Checked before any open, since opening wav would already truncate its file. The lock keeps
    // two callers from both passing this check.
    if (host_audio_attached()) {
        *error = "the sound back end is already open";
        return false;
    }
    bool automatic = spec.empty();
    bool virtual_clock = host_clock_mode() == HOST_CLOCK_VIRTUAL;
    // On a virtual clock the automatic choice is null, so the refusal of device-paced sinks below
    // meets only a back end named in spec.
    const HostSoundBackend *chosen =
        automatic ? (virtual_clock ? &host_null_sound : &host_sdl_sound) : host_sound_find(spec);
    if (chosen == nullptr) {
        *error = "unknown sound back end '" + spec + "' (" + host_sound_names(", ", " or ") + ")";
        return false;
    }
    if (chosen->sink.device_paced && virtual_clock) {
        *error = "--clock virtual plays into null or wav:FILE, not a sound device";
        return false;
    }
    // Only the first colon splits: "wav:a:b.wav" gives "a:b.wav".
    std::string argument =
        spec.find(':') == std::string::npos ? "" : spec.substr(spec.find(':') + 1);
    if (!chosen->open(argument.c_str(), error)) {
        // A back end asked for by name never falls back; its own error stands.
        if (!automatic) return false;
        chosen = &host_null_sound;  // no device: play into nothing, at real time
        fprintf(stderr,
                "sonavel: no audio device could be opened; playing silently — "
                "--audio wav:FILE captures the sound\n");
    }
    // Attaching can still fail here, because the lock does not cover a channel reservation.
    if (host_audio_attach(chosen->sink)) return true;
    // The first channel reservation came first and attached the silent sink.
    if (chosen->sink.close != nullptr) chosen->sink.close();
    *error = "the sound back end is already open";
    return false;
}
