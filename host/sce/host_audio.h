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

// Kernel lock held: forgets a thread that ends while it waits on a channel.
struct HostThread;
void host_audio_thread_gone_locked(HostThread *thread);

// Real clock: mixes the next frame_count frames of every channel into out
// (stereo s16), letting blocked outputs go on as their blocks are used up.
void host_audio_pull(int16_t *out, unsigned frame_count);
