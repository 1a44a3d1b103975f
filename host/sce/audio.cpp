// Audio channel services and the mixer: eight hardware channels, each taking
// blocks at the output's pace, mixed at their volumes into 44100 Hz stereo.
#include "sce/audio.h"

#include <string.h>

#include <algorithm>
#include <condition_variable>

#include "host/frontends/audio_backend.h"
#include "host/run/host_faults.h"
#include "host/sce/host_audio.h"
#include "host/sce/kernel.h"
#include "sce/errors.h"

namespace {

// Takes sound blocks from the system's threads and mixes them to stereo, in one of two ways. With
// the real clock, output queues a block and waits while the queue is full, and host_audio_pull
// drains the queues. With the virtual clock, output leaves one block and waits,
// host_audio_mix_round_locked mixes the blocks left, and host_audio_release_mixed_locked marks
// their threads as done. Both ways share audio_channels under the kernel lock, and a channel must
// be reserved before it takes a block.
constexpr int kQueueDepth = 2;  // blocks a channel holds: the one playing and the next
constexpr int kMaxVolume = 0xFFFF;
// The volume at which a sample passes unchanged; a higher one, up to kMaxVolume, makes it louder.
constexpr int kUnity = PSP_AUDIO_VOLUME_MAX;
// Frames mixed at a time, which keeps the 32-bit sums in a small stack array: 256 * 2 * 4 = 2048
// bytes.
constexpr unsigned kMixChunk = 256;

// A channel goes from idle to deposited in output, to mixed in host_audio_mix_round_locked, and
// back to idle in host_audio_release_mixed_locked. Reserving or releasing it also sets idle.
enum RoundPhase { ROUND_IDLE, ROUND_DEPOSITED, ROUND_MIXED };

struct AudioChannel {
    bool reserved = false;
    // Frames in a block, fixed while the channel is reserved. A buffer given to output must hold
    // this many frames: 2 bytes each for mono, 4 for stereo.
    int samples = 0;
    bool mono = false;
    int16_t *blocks[kQueueDepth] = {};  // stereo frames, as handed over
    int left_volume[kQueueDepth] = {};
    int right_volume[kQueueDepth] = {};
    int queued = 0;                     // real clock: blocks waiting or playing
    int head = 0;                       // real clock: the block playing
    unsigned head_frame = 0;            // real clock: frames of it already mixed
    RoundPhase phase = ROUND_IDLE;      // virtual clock: block 0 in the current round
    HostThread *waiter = nullptr;       // the host thread blocked in an output
    std::condition_variable_any space;  // wakes a waiting thread the host did not create
};

// Channel state, guarded by the kernel lock; written by the system's threads
// (reserve, output, release) and by the mixer (the back end's or the clock's).
AudioChannel audio_channels[PSP_AUDIO_CHANNEL_MAX];
// Large enough for the longest block a channel can be reserved with, as a round is as long as its
// longest block.
int16_t audio_round[PSP_AUDIO_SAMPLE_MAX * 2];  // virtual clock: one mixed round

int16_t clamp16(int32_t value) {
    // Applied to the finished sum, not to single channels: 20000 + 20000 gives 32767, while 20000
    // + 20000 - 15000 stays exact at 25000.
    return (int16_t)std::min(32767, std::max(-32768, value));
}

// Clears the pointers as well, so freeing twice does no harm. Call it once the channel has no
// queued or deposited block, or the mixer would read freed memory.
void free_blocks_locked(AudioChannel &channel) {
    for (int16_t *&block : channel.blocks) {
        delete[] block;
        block = nullptr;
    }
}

// Covers both kinds of waiting thread: one the host created is woken through the kernel, any other
// through the condition variable. The waiter field is left for output to clear when it resumes.
void let_waiter_go_locked(AudioChannel &channel) {
    if (channel.waiter != nullptr) {
        channel.waiter->wait_done = true;
        host_kernel_wake_locked(channel.waiter);
    }
    channel.space.notify_all();
}

// Copies a block in as stereo frames (a mono block is put on both sides).
void store_block_locked(AudioChannel &channel, int slot, const int16_t *source, int left,
                        int right) {
    int16_t *block = channel.blocks[slot];
    if (channel.mono) {
        // Samples a, b, c become a, a, b, b, c, c, so the mixer can treat all blocks as stereo.
        for (int i = 0; i < channel.samples; i++) block[2 * i] = block[2 * i + 1] = source[i];
    } else {
        // A stereo frame is two 16-bit samples, hence 4 bytes. The copy lets the caller reuse its
        // buffer once output returns.
        memcpy(block, source, (size_t)channel.samples * 4);
    }
    channel.left_volume[slot] = left;
    channel.right_volume[slot] = right;
}

void add_scaled(int32_t *sum, const int16_t *frames, unsigned count, int left, int right) {
    for (unsigned i = 0; i < count; i++) {
        // The product fits in 32 bits even at the extremes: -32768 * 65535 = -2147450880. Dividing
        // before the sum is built up leaves room to add the other channels.
        sum[2 * i] += frames[2 * i] * left / kUnity;
        sum[2 * i + 1] += frames[2 * i + 1] * right / kUnity;
    }
}

int check_channel(int channel) {
    if (channel < 0 || channel >= PSP_AUDIO_CHANNEL_MAX) return SCE_ERROR_AUDIO_INVALID_CHANNEL;
    return 0;
}

int output(int channel, int left, int right, const void *buffer) {
    if (int error = check_channel(channel)) return error;
    if (left < 0 || left > kMaxVolume || right < 0 || right > kMaxVolume || buffer == nullptr)
        return SCE_ERROR_ILLEGAL_ARGUMENT;
    HostKernelLock lock(host_kernel_mutex());
    AudioChannel &target = audio_channels[channel];
    if (!target.reserved) return SCE_ERROR_AUDIO_CHANNEL_NOT_RESERVED;
    // Null for a thread the host did not create; it cannot be blocked through the kernel and is
    // handled apart below.
    HostThread *self = host_kernel_current();
    const int16_t *frames = static_cast<const int16_t *>(buffer);

    if (host_kernel_virtual()) {
        // One block a round; the clock mixes it when every thread has had its turn.
        store_block_locked(target, 0, frames, left, right);
        target.phase = ROUND_DEPOSITED;
        if (self == nullptr) return 0;
        target.waiter = self;
        self->wait_kind = HOST_WAIT_OUTPUT;
        self->wait_done = false;
        host_kernel_block(self, lock);
        target.waiter = nullptr;
        // The thread may have been woken by sceAudioChRelease instead of a finished round, so the
        // reservation is tested again.
        return target.reserved ? 0 : SCE_ERROR_AUDIO_CHANNEL_NOT_RESERVED;
    }

    // A loop, because a wake-up does not prove there is room: the condition variable can wake
    // without cause, and the channel may have been released. With a depth of 2, a third block
    // waits until the first has been mixed in full.
    while (target.reserved && target.queued == kQueueDepth) {
        if (self != nullptr) {
            target.waiter = self;
            self->wait_kind = HOST_WAIT_OUTPUT;
            self->wait_done = false;
            host_kernel_block(self, lock);
            target.waiter = nullptr;
        } else {
            target.space.wait(lock);
        }
    }
    if (!target.reserved) return SCE_ERROR_AUDIO_CHANNEL_NOT_RESERVED;
    // The first free slot after the queued ones: head 1 with one block queued gives (1 + 1) % 2 =
    // 0.
    store_block_locked(target, (target.head + target.queued) % kQueueDepth, frames, left, right);
    target.queued++;
    return 0;
}

}  // namespace

// Drops the pointer to a thread that is going away, so a later wake-up does not reach it.
void host_audio_thread_gone_locked(HostThread *thread) {
    for (AudioChannel &channel : audio_channels)
        if (channel.waiter == thread) channel.waiter = nullptr;
}

bool host_audio_release_mixed_locked() {
    bool any = false;
    for (AudioChannel &channel : audio_channels) {
        if (channel.phase != ROUND_MIXED) continue;
        channel.phase = ROUND_IDLE;
        // Marks the wait as done but does not wake the thread; the result tells the caller whether
        // there was such a channel.
        if (channel.waiter != nullptr) channel.waiter->wait_done = true;
        any = true;
    }
    return any;
}

uint64_t host_audio_mix_round_locked() {
    unsigned frames = 0;
    // The longest block sets the length and shorter ones end in silence: blocks of 576 and 1024
    // frames make a round of 1024.
    for (AudioChannel &channel : audio_channels)
        if (channel.phase == ROUND_DEPOSITED) frames = std::max(frames, (unsigned)channel.samples);
    if (frames == 0) return 0;
    // Channels in index order, so the sum is the same on every run.
    for (unsigned start = 0; start < frames; start += kMixChunk) {
        unsigned count = std::min(kMixChunk, frames - start);
        int32_t sum[kMixChunk * 2] = {};
        for (AudioChannel &channel : audio_channels) {
            if (channel.phase != ROUND_DEPOSITED || start >= (unsigned)channel.samples) continue;
            // For a block of 576 frames the chunk at 512 uses min(256, 64) = 64 frames, and later
            // chunks skip the channel.
            unsigned used = std::min(count, (unsigned)channel.samples - start);
            add_scaled(sum, channel.blocks[0] + 2 * start, used, channel.left_volume[0],
                       channel.right_volume[0]);
        }
        for (unsigned i = 0; i < count * 2; i++) audio_round[2 * start + i] = clamp16(sum[i]);
    }
    // Done after the last chunk, since the loop above tests the phase again for each one.
    for (AudioChannel &channel : audio_channels)
        if (channel.phase == ROUND_DEPOSITED) channel.phase = ROUND_MIXED;
    audio_backend_write_locked(audio_round, frames);
    return frames;
}

// Fills the whole of out whatever is queued; frames that no channel covers come out as silence.
void host_audio_pull(int16_t *out, unsigned frame_count) {
    HostKernelLock lock(host_kernel_mutex());
    for (unsigned start = 0; start < frame_count; start += kMixChunk) {
        unsigned count = std::min(kMixChunk, frame_count - start);
        int32_t sum[kMixChunk * 2] = {};
        for (AudioChannel &channel : audio_channels) {
            unsigned filled = 0;
            // Goes on into the next queued block when one ends inside the chunk, so there is no
            // gap. With 576-frame blocks, the chunk at 512 takes 64 frames from the first and 192
            // from the second.
            while (channel.reserved && channel.queued > 0 && filled < count) {
                int slot = channel.head;
                unsigned used = std::min(count - filled, channel.samples - channel.head_frame);
                add_scaled(sum + 2 * filled, channel.blocks[slot] + 2 * channel.head_frame, used,
                           channel.left_volume[slot], channel.right_volume[slot]);
                filled += used;
                channel.head_frame += used;
                // The block is used up: its slot becomes free, and a thread waiting in output can
                // fill it.
                if (channel.head_frame == (unsigned)channel.samples) {
                    channel.head_frame = 0;
                    channel.head = (channel.head + 1) % kQueueDepth;
                    channel.queued--;
                    let_waiter_go_locked(channel);
                }
            }
        }
        for (unsigned i = 0; i < count * 2; i++) out[2 * start + i] = clamp16(sum[i]);
    }
}

int sceAudioChReserve(int channel, int samplecount, int format) {
    if (channel != PSP_AUDIO_NEXT_CHANNEL && check_channel(channel) != 0)
        return SCE_ERROR_AUDIO_INVALID_CHANNEL;
    // A size is valid when aligning it changes nothing.
    if (samplecount < PSP_AUDIO_SAMPLE_MIN || samplecount > PSP_AUDIO_SAMPLE_MAX ||
        PSP_AUDIO_SAMPLE_ALIGN(samplecount) != samplecount)
        return SCE_ERROR_AUDIO_INVALID_SIZE;
    if (format != PSP_AUDIO_FORMAT_STEREO && format != PSP_AUDIO_FORMAT_MONO)
        return SCE_ERROR_ILLEGAL_ARGUMENT;
    if (host_fault_reserve_fails()) return SCE_ERROR_AUDIO_NO_CHANNEL;
    audio_backend_ensure_open();
    HostKernelLock lock(host_kernel_mutex());
    if (channel == PSP_AUDIO_NEXT_CHANNEL) {
        // Searches from the highest index down. PSP_AUDIO_NEXT_CHANNEL is negative, so a channel
        // still below 0 means none has been found, both in the loop and after it.
        for (int i = PSP_AUDIO_CHANNEL_MAX - 1; i >= 0 && channel < 0; i--)
            if (!audio_channels[i].reserved) channel = i;
        if (channel < 0) return SCE_ERROR_AUDIO_NO_CHANNEL;
    } else if (audio_channels[channel].reserved) {
        return SCE_ERROR_AUDIO_NO_CHANNEL;
    }
    AudioChannel &target = audio_channels[channel];
    target.reserved = true;
    target.samples = samplecount;
    target.mono = format == PSP_AUDIO_FORMAT_MONO;
    // Room for two samples a frame even for mono, as blocks are stored as stereo. The trailing ()
    // zeroes them.
    for (int16_t *&block : target.blocks) block = new int16_t[(size_t)samplecount * 2]();
    target.queued = 0;
    target.head = 0;
    target.head_frame = 0;
    target.phase = ROUND_IDLE;
    return channel;
}

int sceAudioChRelease(int channel) {
    if (int error = check_channel(channel)) return error;
    HostKernelLock lock(host_kernel_mutex());
    AudioChannel &target = audio_channels[channel];
    if (!target.reserved) return SCE_ERROR_AUDIO_CHANNEL_NOT_RESERVED;
    // Cleared before the waiter is let go, as output reads this flag to return an error. With
    // queued and phase reset too, the mixer skips the channel before its blocks are freed.
    target.reserved = false;
    target.queued = 0;
    target.phase = ROUND_IDLE;
    // A thread still waiting in an output returns with an error and touches
    // the blocks no more.
    let_waiter_go_locked(target);
    free_blocks_locked(target);
    return 0;
}

int sceAudioOutputPannedBlocking(int channel, int leftvol, int rightvol, void *buffer) {
    return output(channel, leftvol, rightvol, buffer);
}

int sceAudioOutputBlocking(int channel, int vol, void *buffer) {
    return output(channel, vol, vol, buffer);
}
