// Audio output service: one thread per channel asks the channel's fill
// callback for a block and hands the block to the console's audio output.
#include "platform/audio.h"

#include <string.h>

#include <atomic>

#include "sce/audio.h"
#include "sce/thread.h"

namespace {

constexpr int kThreadPriority = 18;
constexpr int kBlockSamples = AUDIO_BLOCK_FRAMES * 2;  // stereo
constexpr int kFinishWaitMicroseconds = 1000;
constexpr int kFinishWaitTries = 3000;  // at most 3 s for a thread to finish its block

struct AudioChannel {
    int hardware_channel = -1;
    SceUID thread = -1;
    // Written by the main thread, read once per block by the channel thread.
    std::atomic<AudioFillCallback> callback{nullptr};
    // The callback the channel thread is inside right now, or null.
    std::atomic<AudioFillCallback> running{nullptr};
    std::atomic<bool> finished{false};
    // Two halves of 1024 frames; only the channel thread touches them.
    int16_t buffer[2][kBlockSamples] = {};
};

AudioChannel audio_channels[AUDIO_CHANNEL_COUNT];
std::atomic<bool> audio_finish{false};
std::atomic<bool> audio_started{false};

int audio_channel_thread(SceSize arglen, void *argp) {
    int index = 0;
    if (arglen >= sizeof index) memcpy(&index, argp, sizeof index);
    if (index < 0 || index >= AUDIO_CHANNEL_COUNT) return sceKernelExitThread(0);
    AudioChannel &channel = audio_channels[index];
    int half = 0;
    while (!audio_finish.load()) {
        AudioFillCallback callback = channel.callback.load();
        channel.running.store(callback);
        // A rebinding may have happened between the two loads: honour it now.
        if (callback != channel.callback.load()) {
            callback = channel.callback.load();
            channel.running.store(callback);
        }
        if (callback != nullptr)
            callback(channel.buffer[half], AUDIO_BLOCK_FRAMES);
        else
            memset(channel.buffer[half], 0, sizeof channel.buffer[half]);
        channel.running.store(nullptr);
        sceAudioOutputPannedBlocking(channel.hardware_channel, PSP_AUDIO_VOLUME_MAX,
                                     PSP_AUDIO_VOLUME_MAX, channel.buffer[half]);
        half ^= 1;
    }
    channel.finished.store(true);
    return sceKernelExitThread(0);
}

// Whether the channel's thread can still finish a block. A thread that
// faulted inside its fill callback was ended by the crash trap mid-block:
// nothing may wait for that block (the record may be gone already).
bool channel_thread_alive(const AudioChannel &channel) {
    if (channel.thread < 0) return false;
    SceKernelThreadInfo info;
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    if (sceKernelReferThreadStatus(channel.thread, &info) < 0) return false;
    return (info.status & (PSP_THREAD_STOPPED | PSP_THREAD_KILLED)) == 0;
}

void release_channels() {
    for (AudioChannel &channel : audio_channels) {
        if (channel.hardware_channel >= 0) sceAudioChRelease(channel.hardware_channel);
        channel.hardware_channel = -1;
    }
}

// Lets every started thread finish its block and leave its loop.
void finish_threads() {
    audio_finish.store(true);
    for (int tries = 0; tries < kFinishWaitTries; tries++) {
        bool all_finished = true;
        for (AudioChannel &channel : audio_channels)
            if (!channel.finished.load() && channel_thread_alive(channel)) all_finished = false;
        if (all_finished) break;
        sceKernelDelayThread(kFinishWaitMicroseconds);
    }
    for (AudioChannel &channel : audio_channels) {
        if (channel.thread >= 0) sceKernelDeleteThread(channel.thread);
        channel.thread = -1;
    }
}

}  // namespace

int audio_init(void) {
    bool failed = false;
    audio_finish.store(false);
    for (AudioChannel &channel : audio_channels) {
        channel.hardware_channel =
            sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, AUDIO_BLOCK_FRAMES, PSP_AUDIO_FORMAT_STEREO);
        if (channel.hardware_channel < 0) {
            channel.hardware_channel = -1;
            failed = true;
        }
    }
    if (failed) {
        release_channels();
        return -1;
    }
    static const char *const names[AUDIO_CHANNEL_COUNT] = {"audiot0", "audiot1", "audiot2",
                                                           "audiot3"};
    for (int i = 0; i < AUDIO_CHANNEL_COUNT; i++) {
        AudioChannel &channel = audio_channels[i];
        channel.finished.store(false);
        channel.thread = sceKernelCreateThread(names[i], audio_channel_thread, kThreadPriority,
                                               AUDIO_THREAD_STACK, 0, nullptr);
        int index = i;
        if (channel.thread < 0 || sceKernelStartThread(channel.thread, sizeof index, &index) < 0) {
            if (channel.thread >= 0) sceKernelDeleteThread(channel.thread);
            channel.thread = -1;
            finish_threads();
            release_channels();
            return -1;
        }
    }
    audio_started.store(true);
    return 0;
}

void audio_set_channel_callback(int channel, AudioFillCallback callback) {
    if (channel < 0 || channel >= AUDIO_CHANNEL_COUNT) return;
    AudioChannel &target = audio_channels[channel];
    AudioFillCallback previous = target.callback.exchange(callback);
    if (previous == nullptr || previous == callback || !audio_started.load()) return;
    // Hand-off: once the old callback's current block is done, nothing calls it
    // again, so its owner may release what it uses as soon as we return.
    // The callback computes without waiting on the clock, so a yield loop is
    // enough (and keeps the virtual clock's timing out of it). A callback must
    // therefore never wait for a lock its owner holds while rebinding.
    if (target.thread >= 0 && target.thread == sceKernelGetThreadId()) return;
    while (target.running.load() == previous) {
        if (!channel_thread_alive(target)) return;
        sceKernelRotateThreadReadyQueue(0);
    }
}

AudioFillCallback audio_get_channel_callback(int channel) {
    if (channel < 0 || channel >= AUDIO_CHANNEL_COUNT) return nullptr;
    return audio_channels[channel].callback.load();
}

void audio_end(void) {
    if (!audio_started.exchange(false)) return;
    finish_threads();
    release_channels();
}
