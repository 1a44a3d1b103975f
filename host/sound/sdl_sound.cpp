// The SDL sound device: it pulls the mixed sound at its own pace.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "host/services/host_audio.h"
#include "host/sound/host_sound.h"

#if SONAVEL_HAVE_SDL
#include <SDL.h>
#endif

namespace {

#if SONAVEL_HAVE_SDL
constexpr int kSdlDeviceFrames = 1024;

// Opened once at start-up by the host's main thread.
SDL_AudioDeviceID sdl_device = 0;
#endif

#if SONAVEL_HAVE_SDL
void sdl_fill(void *, Uint8 *stream, int length) {
    host_audio_pull(reinterpret_cast<int16_t *>(stream), (unsigned)length / 4);
}

// The sound libraries under SDL (ALSA above all) print their own complaints
// on stderr while a device is looked for, lines that would land on the
// terminal front end's screen: they go nowhere while the device opens, and
// SDL's own reason is reported instead. Returns the saved stderr for
// stderr_restore (-1: nothing was changed).
int stderr_silence() {
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
    if (nowhere >= 0) close(nowhere);
    return saved;
}

void stderr_restore(int saved) {
    if (saved < 0) return;
    dup2(saved, STDERR_FILENO);
    close(saved);
}

bool sdl_open_device(std::string *error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *error = std::string("no sound device: ") + SDL_GetError();
        return false;
    }
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = HOST_AUDIO_RATE;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = kSdlDeviceFrames;
    wanted.callback = sdl_fill;
    sdl_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (sdl_device == 0) {
        *error = std::string("no sound device: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(sdl_device, 0);
    return true;
}
// ALSA goes on complaining after the device opened (an underrun while the
// machine is busy): its lines are dropped for the whole run, in the copy of
// the library SDL loads too.
void alsa_error_sink(const char *, int, const char *, int, const char *, ...) {}

void quiet_alsa() {
    using ErrorSink = void (*)(const char *, int, const char *, int, const char *, ...);
    void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;  // SDL will not use it either
    auto set_handler =
        reinterpret_cast<int (*)(ErrorSink)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler != nullptr) set_handler(alsa_error_sink);
}

bool sdl_open(const char *, std::string *error) {
    quiet_alsa();
    int saved = stderr_silence();
    bool opened = sdl_open_device(error);
    stderr_restore(saved);
    return opened;
}
#else
bool sdl_open(const char *, std::string *error) {
    *error = "no sound device: this build has no SDL";
    return false;
}
#endif

}  // namespace

// A device is heard as it plays, so it keeps little ahead (about 140 ms, for a
// quick pause). It pulls the sound itself: nothing is written to it.
const HostSoundBackend host_sdl_sound = {
    "sdl", nullptr, sdl_open, {nullptr, nullptr, true, true, 6, 4}};
