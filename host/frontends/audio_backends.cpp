// Sound back ends (SDL device, null, wav capture) and the real-time pump that
// paces the ones without a device.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "host/frontends/audio_backend.h"
#include "host/frontends/wav_header.h"
#include "host/run/host_clock.h"
#include "host/services/host_audio.h"
#include "host/services/kernel.h"

#if SONAVEL_HAVE_SDL
#include <SDL.h>
#endif

namespace {

constexpr unsigned kBlockFrames = 1024;  // the block a channel is usually reserved with
constexpr unsigned kLongestPump = 16 * kBlockFrames;
constexpr unsigned kWavChunk = 1024;
constexpr int kSdlDeviceFrames = 1024;

// The open back end: chosen once at start-up by the host's main thread; its
// writes and its close happen under the kernel lock.
const AudioBackend *backend_open = nullptr;
FILE *wav_file = nullptr;
uint64_t wav_data_bytes = 0;
#if SONAVEL_HAVE_SDL
SDL_AudioDeviceID sdl_device = 0;
#endif

void put_le(unsigned char *at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) at[i] = (unsigned char)(value >> (8 * i));
}

void write_wav_header() {
    unsigned char header[HOST_WAV_HEADER_BYTES];
    host_wav_header(header, wav_data_bytes);
    fseek(wav_file, 0, SEEK_SET);
    fwrite(header, 1, sizeof header, wav_file);
    fseek(wav_file, 0, SEEK_END);
}

bool wav_open(const char *argument, std::string *error) {
    if (argument[0] == '\0') {
        *error = "--audio wav needs a file: --audio wav:FILE";
        return false;
    }
    wav_file = fopen(argument, "wb");
    if (wav_file == nullptr) {
        *error = std::string("cannot write ") + argument + ": " + strerror(errno);
        return false;
    }
    write_wav_header();
    return true;
}

void wav_write(const int16_t *frames, unsigned frame_count) {
    unsigned char bytes[kWavChunk * 4];
    for (unsigned done = 0; done < frame_count;) {
        unsigned count = std::min(kWavChunk, frame_count - done);
        for (unsigned i = 0; i < count * 2; i++)
            put_le(bytes + 2 * i, (uint16_t)frames[2 * done + i], 2);
        fwrite(bytes, 4, count, wav_file);
        wav_data_bytes += (uint64_t)count * 4;
        done += count;
    }
}

void wav_close() {
    if (wav_file == nullptr) return;
    write_wav_header();
    fclose(wav_file);
    wav_file = nullptr;
}

bool null_open(const char *, std::string *) {
    return true;
}
void null_write(const int16_t *, unsigned) {}
void null_close() {}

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

// A device is heard as it plays, so it keeps little ahead (about 140 ms, for a
// quick pause). Without one nobody hears the delay: the pump takes twelve
// blocks (280 ms) at a time, so that it and the channels' threads wake seldom.
const AudioBackend kBackends[] = {
    {"sdl", sdl_open, null_write, null_close, true, true, 6, 4},
    {"null", null_open, null_write, null_close, false, false, 16, 12},
    {"wav", wav_open, wav_write, wav_close, false, true, 16, 12},
};

const AudioBackend *find_backend(const char *name) {
    for (const AudioBackend &backend : kBackends)
        if (strcmp(name, backend.name) == 0) return &backend;
    return nullptr;
}

// Real clock without a device: takes the refill blocks of every channel each
// time they would have played.
void pump() {
    pthread_setname_np(pthread_self(), "sound pump");
    static int16_t frames[kLongestPump * 2];
    unsigned pump_frames = 0;
    {
        HostKernelLock lock(host_kernel_mutex());
        pump_frames = std::min(kLongestPump, (unsigned)backend_open->refill_blocks * kBlockFrames);
    }
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    uint64_t pulled = 0;  // frames since the start, so the period does not drift
    timespec start = next;
    for (;;) {
        pulled += pump_frames;
        uint64_t ns = pulled * 1000000000ull / HOST_AUDIO_RATE;
        next.tv_sec = start.tv_sec + (time_t)(ns / 1000000000ull);
        next.tv_nsec = start.tv_nsec + (long)(ns % 1000000000ull);
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            next.tv_sec++;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        HostKernelLock lock(host_kernel_mutex());
        bool keeps = backend_open != nullptr && backend_open->keeps_frames;
        host_audio_pull_locked(keeps ? frames : nullptr, pump_frames);
        if (keeps) audio_backend_write_locked(frames, pump_frames);
    }
}

}  // namespace

void audio_backend_write_locked(const int16_t *frames, unsigned frame_count) {
    if (backend_open != nullptr) backend_open->write(frames, frame_count);
}

bool host_audio_open(const std::string &spec, std::string *error) {
    static std::mutex opening;  // one back end, opened once
    std::lock_guard<std::mutex> guard(opening);
    {
        HostKernelLock lock(host_kernel_mutex());
        if (backend_open != nullptr) {
            *error = "the sound back end is already open";
            return false;
        }
    }
    std::string name = spec.substr(0, spec.find(':'));
    std::string argument =
        spec.find(':') == std::string::npos ? "" : spec.substr(spec.find(':') + 1);
    bool automatic = spec.empty();
    if (automatic) name = host_clock_mode() == HOST_CLOCK_VIRTUAL ? "null" : "sdl";
    const AudioBackend *chosen = find_backend(name.c_str());
    if (chosen == nullptr) {
        *error = "unknown sound back end '" + spec + "' (sdl, null or wav:FILE)";
        return false;
    }
    if (chosen->device_paced && host_clock_mode() == HOST_CLOCK_VIRTUAL) {
        *error = "--clock virtual plays into null or wav:FILE, not a sound device";
        return false;
    }
    if (!chosen->open(argument.c_str(), error)) {
        if (!automatic) return false;
        chosen = find_backend("null");  // no device: play into nothing, at real time
        fprintf(stderr,
                "sonavel: no audio device could be opened; playing silently — "
                "--audio wav:FILE captures the sound\n");
    }
    {
        HostKernelLock lock(host_kernel_mutex());
        backend_open = chosen;
        host_audio_set_pacing_locked(chosen->queue_blocks, chosen->refill_blocks,
                                     chosen->keeps_frames);
    }
    if (!chosen->device_paced && host_clock_mode() == HOST_CLOCK_REAL) std::thread(pump).detach();
    return true;
}

void audio_backend_ensure_open() {
    std::string ignored;  // already open is what we want
    host_audio_open("null", &ignored);
}

void host_audio_flush() {
    // Another thread may hold the lock while it too ends the run: do not wait
    // forever. Polled with try_lock rather than a timed lock, whose clock-based
    // wait ThreadSanitizer cannot follow (it then reports the unlock).
    HostKernelLock lock(host_kernel_mutex(), std::defer_lock);
    bool locked = lock.try_lock();
    for (int waited_ms = 0; !locked && waited_ms < 1000; waited_ms++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        locked = lock.try_lock();
    }
    if (backend_open != nullptr) backend_open->close();
    // The pump and the audio threads run on until the process ends: what they
    // hand over now goes nowhere instead of into a closed capture.
    backend_open = nullptr;
    if (locked) lock.unlock();
}
