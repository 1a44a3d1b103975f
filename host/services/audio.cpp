// Audio channel services and the mixer: eight hardware channels, each taking
// blocks at the output's pace, mixed at their volumes into 44100 Hz stereo.
#include "sce/audio.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>

#include "host/services/host_audio.h"
#include "host/services/host_faults.h"
#include "host/services/host_volume.h"
#include "host/services/kernel.h"
#include "sce/errors.h"

namespace {

// Real clock: a channel holds up to audio_pacing.depth blocks ahead of the
// output, and a thread waiting to hand over more is let go once refill of
// them have been played. Waking a channel's thread for every block cost more
// than all the mixing; letting it hand over several at once keeps the host
// nearly idle while the system is.
constexpr int kLongestQueue = 16;
constexpr int kMaxVolume = 0xFFFF;
constexpr int kUnity = PSP_AUDIO_VOLUME_MAX;
constexpr unsigned kMixChunk = 256;

enum RoundPhase { ROUND_IDLE, ROUND_DEPOSITED, ROUND_MIXED };

struct AudioChannel {
    bool reserved = false;
    int samples = 0;
    bool mono = false;
    int16_t *blocks[kLongestQueue] = {};  // stereo frames, as handed over
    int left_volume[kLongestQueue] = {};
    int right_volume[kLongestQueue] = {};
    bool silent[kLongestQueue] = {};    // all zeros, or both volumes zero: nothing to mix
    int queued = 0;                     // real clock: blocks waiting or playing
    int head = 0;                       // real clock: the block playing
    unsigned head_frame = 0;            // real clock: frames of it already mixed
    RoundPhase phase = ROUND_IDLE;      // virtual clock: block 0 in the current round
    HostThread *waiter = nullptr;       // the host thread blocked in an output
    int outside_waiters = 0;            // threads the host did not create, blocked in one
    std::condition_variable_any space;  // wakes those
};

// Channel state, guarded by the kernel lock; written by the system's threads
// (reserve, output, release) and by the mixer (the back end's or the clock's).
AudioChannel audio_channels[PSP_AUDIO_CHANNEL_MAX];
// Set by the back end as it opens, before the first channel is reserved.
struct AudioPacing {
    int depth = 6;
    int refill = 4;
    bool keep_frames = true;  // false: the back end throws the sound away
};
AudioPacing audio_pacing;
int16_t audio_round[PSP_AUDIO_SAMPLE_MAX * 2];  // virtual clock: one mixed round
// Blocks handed over with sound in them, on any channel (read by other threads).
std::atomic<uint32_t> audio_audible_blocks{0};

int16_t clamp16(int32_t value) {
    return (int16_t)std::min(32767, std::max(-32768, value));
}

void free_blocks_locked(AudioChannel &channel) {
    for (int16_t *&block : channel.blocks) {
        delete[] block;
        block = nullptr;
    }
}

void let_waiter_go_locked(AudioChannel &channel) {
    if (channel.waiter != nullptr && !channel.waiter->wait_done) {
        channel.waiter->wait_done = true;
        host_kernel_wake_locked(channel.waiter);
    }
    if (channel.outside_waiters > 0) channel.space.notify_all();
}

bool all_zero(const int16_t *samples, size_t count) {
    int16_t any = 0;
    for (size_t i = 0; i < count; i++) any |= samples[i];
    return any == 0;
}

// Copies a block in as stereo frames (a mono block is put on both sides).
void store_block_locked(AudioChannel &channel, int slot, const int16_t *source, int left,
                        int right) {
    int16_t *block = channel.blocks[slot];
    size_t source_samples = (size_t)channel.samples * (channel.mono ? 1 : 2);
    bool audible = (left != 0 || right != 0) && !all_zero(source, source_samples);
    if (audible) audio_audible_blocks.fetch_add(1, std::memory_order_relaxed);
    channel.silent[slot] = !audio_pacing.keep_frames || !audible;
    channel.left_volume[slot] = left;
    channel.right_volume[slot] = right;
    if (channel.silent[slot]) return;  // never mixed: the frames need not be kept
    if (channel.mono) {
        for (int i = 0; i < channel.samples; i++) block[2 * i] = block[2 * i + 1] = source[i];
    } else {
        memcpy(block, source, (size_t)channel.samples * 4);
    }
}

void add_scaled(int32_t *sum, const int16_t *frames, unsigned count, int left, int right) {
    for (unsigned i = 0; i < count; i++) {
        sum[2 * i] += frames[2 * i] * left / kUnity;
        sum[2 * i + 1] += frames[2 * i + 1] * right / kUnity;
    }
}

// The channels' sum at the console's output level, as 16-bit samples.
void put_mixed(int16_t *out, const int32_t *sum, unsigned samples, int32_t gain) {
    if (gain == kHostVolumeUnity) {
        for (unsigned i = 0; i < samples; i++) out[i] = clamp16(sum[i]);
        return;
    }
    for (unsigned i = 0; i < samples; i++)
        out[i] = clamp16((int32_t)((int64_t)sum[i] * gain / kHostVolumeUnity));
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
        return target.reserved ? 0 : SCE_ERROR_AUDIO_CHANNEL_NOT_RESERVED;
    }

    while (target.reserved && target.queued >= audio_pacing.depth) {
        if (self != nullptr) {
            target.waiter = self;
            self->wait_kind = HOST_WAIT_OUTPUT;
            self->wait_done = false;
            host_kernel_block(self, lock);
            target.waiter = nullptr;
        } else {
            target.outside_waiters++;
            target.space.wait(lock);
            target.outside_waiters--;
        }
    }
    if (!target.reserved) return SCE_ERROR_AUDIO_CHANNEL_NOT_RESERVED;
    store_block_locked(target, (target.head + target.queued) % audio_pacing.depth, frames, left,
                       right);
    target.queued++;
    return 0;
}

}  // namespace

void host_audio_set_pacing_locked(int queue_blocks, int refill_blocks, bool keep_frames) {
    audio_pacing.depth = std::max(2, std::min(kLongestQueue, queue_blocks));
    audio_pacing.refill = std::max(1, std::min(audio_pacing.depth - 1, refill_blocks));
    audio_pacing.keep_frames = keep_frames;
}

void host_audio_thread_gone_locked(HostThread *thread) {
    for (AudioChannel &channel : audio_channels)
        if (channel.waiter == thread) channel.waiter = nullptr;
}

bool host_audio_release_mixed_locked() {
    bool any = false;
    for (AudioChannel &channel : audio_channels) {
        if (channel.phase != ROUND_MIXED) continue;
        channel.phase = ROUND_IDLE;
        if (channel.waiter != nullptr) channel.waiter->wait_done = true;
        any = true;
    }
    return any;
}

uint64_t host_audio_mix_round_locked() {
    unsigned frames = 0;
    bool audible = false;
    for (AudioChannel &channel : audio_channels) {
        if (channel.phase != ROUND_DEPOSITED) continue;
        frames = std::max(frames, (unsigned)channel.samples);
        audible = audible || !channel.silent[0];
    }
    if (frames == 0) return 0;
    int32_t gain = host_volume_gain();
    if (!audible || gain == 0) {
        memset(audio_round, 0, (size_t)frames * 4);
    } else {
        // Channels in index order, so the sum is the same on every run.
        for (unsigned start = 0; start < frames; start += kMixChunk) {
            unsigned count = std::min(kMixChunk, frames - start);
            int32_t sum[kMixChunk * 2] = {};
            for (AudioChannel &channel : audio_channels) {
                if (channel.phase != ROUND_DEPOSITED || channel.silent[0] ||
                    start >= (unsigned)channel.samples)
                    continue;
                unsigned used = std::min(count, (unsigned)channel.samples - start);
                add_scaled(sum, channel.blocks[0] + 2 * start, used, channel.left_volume[0],
                           channel.right_volume[0]);
            }
            put_mixed(audio_round + 2 * start, sum, count * 2, gain);
        }
    }
    for (AudioChannel &channel : audio_channels)
        if (channel.phase == ROUND_DEPOSITED) channel.phase = ROUND_MIXED;
    host_audio_sink_write_locked(audio_round, frames);
    return frames;
}

void host_audio_pull_locked(int16_t *out, unsigned frame_count) {
    int32_t gain = host_volume_gain();
    for (unsigned start = 0; start < frame_count; start += kMixChunk) {
        unsigned count = std::min(kMixChunk, frame_count - start);
        int32_t sum[kMixChunk * 2];
        bool audible = false;  // sum holds something (else it is not even cleared)
        for (AudioChannel &channel : audio_channels) {
            unsigned filled = 0;
            while (channel.reserved && channel.queued > 0 && filled < count) {
                int slot = channel.head;
                unsigned used = std::min(count - filled, channel.samples - channel.head_frame);
                if (out != nullptr && gain != 0 && !channel.silent[slot]) {
                    if (!audible) memset(sum, 0, sizeof sum);
                    audible = true;
                    add_scaled(sum + 2 * filled, channel.blocks[slot] + 2 * channel.head_frame,
                               used, channel.left_volume[slot], channel.right_volume[slot]);
                }
                filled += used;
                channel.head_frame += used;
                if (channel.head_frame == (unsigned)channel.samples) {
                    channel.head_frame = 0;
                    channel.head = (channel.head + 1) % audio_pacing.depth;
                    channel.queued--;
                }
            }
        }
        if (out == nullptr) continue;
        if (audible)
            put_mixed(out + 2 * start, sum, count * 2, gain);
        else
            memset(out + 2 * start, 0, (size_t)count * 4);
    }
    // Last, so that a thread let go finds the lock free sooner.
    for (AudioChannel &channel : audio_channels)
        if (channel.reserved && channel.queued <= audio_pacing.depth - audio_pacing.refill)
            let_waiter_go_locked(channel);
}

void host_audio_pull(int16_t *out, unsigned frame_count) {
    HostKernelLock lock(host_kernel_mutex());
    host_audio_pull_locked(out, frame_count);
}

int sceAudioChReserve(int channel, int samplecount, int format) {
    if (channel != PSP_AUDIO_NEXT_CHANNEL && check_channel(channel) != 0)
        return SCE_ERROR_AUDIO_INVALID_CHANNEL;
    if (samplecount < PSP_AUDIO_SAMPLE_MIN || samplecount > PSP_AUDIO_SAMPLE_MAX ||
        PSP_AUDIO_SAMPLE_ALIGN(samplecount) != samplecount)
        return SCE_ERROR_AUDIO_INVALID_SIZE;
    if (format != PSP_AUDIO_FORMAT_STEREO && format != PSP_AUDIO_FORMAT_MONO)
        return SCE_ERROR_ILLEGAL_ARGUMENT;
    if (host_fault_reserve_fails()) return SCE_ERROR_AUDIO_NO_CHANNEL;
    host_audio_attach(host_audio_silent_sink);  // already attached is what we want
    HostKernelLock lock(host_kernel_mutex());
    if (channel == PSP_AUDIO_NEXT_CHANNEL) {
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
    for (int slot = 0; slot < audio_pacing.depth; slot++)
        target.blocks[slot] = new int16_t[(size_t)samplecount * 2]();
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

uint32_t host_audio_audible_blocks() {
    return audio_audible_blocks.load(std::memory_order_relaxed);
}
