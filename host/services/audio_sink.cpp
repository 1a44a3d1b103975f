// Where the mixed sound goes: the sink the sound back end attaches, and the
// real-time pump that paces a sink without a device.
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/services/host_audio.h"
#include "host/services/kernel.h"

namespace {

constexpr unsigned kBlockFrames = 1024;  // the block a channel is usually reserved with
constexpr unsigned kLongestPump = 16 * kBlockFrames;

// The attached sink: attached once at start-up (or by the first reservation);
// its writes and its close happen under the kernel lock.
HostAudioSink audio_sink = {};
bool audio_sink_open = false;

// Real clock without a device: takes the refill blocks of every channel each
// time they would have played.
void pump() {
    pthread_setname_np(pthread_self(), "sound pump");
    static int16_t frames[kLongestPump * 2];
    unsigned pump_frames = 0;
    {
        HostKernelLock lock(host_kernel_mutex());
        pump_frames = std::min(kLongestPump, (unsigned)audio_sink.refill_blocks * kBlockFrames);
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
        bool keeps = audio_sink_open && audio_sink.keeps_frames;
        host_audio_pull_locked(keeps ? frames : nullptr, pump_frames);
        if (keeps) host_audio_sink_write_locked(frames, pump_frames);
    }
}

}  // namespace

void host_audio_sink_write_locked(const int16_t *frames, unsigned frame_count) {
    if (audio_sink_open && audio_sink.write != nullptr) audio_sink.write(frames, frame_count);
}

bool host_audio_attached() {
    HostKernelLock lock(host_kernel_mutex());
    return audio_sink_open;
}

bool host_audio_attach(const HostAudioSink &sink) {
    {
        HostKernelLock lock(host_kernel_mutex());
        if (audio_sink_open) return false;
        audio_sink = sink;
        audio_sink_open = true;
        host_audio_set_pacing_locked(sink.queue_blocks, sink.refill_blocks, sink.keeps_frames);
    }
    if (!sink.device_paced && !host_kernel_virtual()) std::thread(pump).detach();
    return true;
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
    if (audio_sink_open && audio_sink.close != nullptr) audio_sink.close();
    // The pump and the audio threads run on until the process ends: what they
    // hand over now goes nowhere instead of into a closed capture.
    audio_sink_open = false;
    if (locked) lock.unlock();
}
