// Host side of the audio channels: the sound back ends and the mixer that the
// kernel's virtual clock drives.
#pragma once

#include <stdint.h>

#include <string>

#include "host/host_only.h"

// The rate every channel plays at, as on the console: stereo frames a second.
constexpr unsigned HOST_AUDIO_RATE = 44100;

// Opens the back end named by spec: "sdl", "null", "wav:FILE", or "" for sdl
// when a device opens and null otherwise. Real clock: sdl is paced by the
// device, null and wav by a host pump thread at real time. Virtual clock: each
// mixed round goes straight to the back end (sdl is refused there).
bool host_audio_open(const std::string &spec, std::string *error);
// Writes out what a capture holds (wav sizes); safe to call more than once.
void host_audio_flush();

// Kernel lock held (virtual clock): lets the threads whose blocks were mixed go
// on; true when there were any.
bool host_audio_release_mixed_locked();
// Kernel lock held (virtual clock): mixes the deposited blocks of every channel
// into one round for the back end; returns the frames it spans (0: none).
uint64_t host_audio_mix_round_locked();

// Kernel lock held, before the first channel is reserved: on the real clock a
// channel holds up to queue_blocks blocks, and an output waiting for room goes
// on once refill_blocks of them have been played; keep_frames false means the
// sound goes nowhere, so it is neither kept nor mixed.
void host_audio_set_pacing_locked(int queue_blocks, int refill_blocks, bool keep_frames);

// Kernel lock held: forgets a thread that ends while it waits on a channel.
struct HostThread;
void host_audio_thread_gone_locked(HostThread *thread);

// Real clock: mixes the next frame_count frames of every channel into out
// (stereo s16) at the console's output level, letting blocked outputs go on as
// their channels have room. With out null the frames are only used up (nobody
// listens), which costs no mixing at all.
void host_audio_pull(int16_t *out, unsigned frame_count);
void host_audio_pull_locked(int16_t *out, unsigned frame_count);
