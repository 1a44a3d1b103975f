// Host side of the audio channels: the mixer that the kernel's virtual clock
// drives, and the sink the sound back end attaches.
#pragma once

#include <stdint.h>

#include <string>

#include "host/host_only.h"

// The rate every channel plays at, as on the console: stereo frames a second.
constexpr unsigned HOST_AUDIO_RATE = 44100;

// Where the mixed sound goes: the sound back end attaches one as it opens.
struct HostAudioSink {
    // Kernel lock held: takes mixed stereo frames (the clock's rounds, or the
    // pump's blocks); null throws them away.
    void (*write)(const int16_t *frames, unsigned frame_count);
    // Writes out what is buffered; the process ends right after. May be null.
    void (*close)();
    // True when the back end pulls from the mixer (host_audio_pull) at the
    // device's pace itself; otherwise the real clock's pump takes the sound at
    // real time.
    bool device_paced;
    // False when write throws the frames away: then they are not even mixed.
    bool keeps_frames;
    // Real clock: blocks a channel may hold ahead of the output, and how many
    // are taken at a time (a device takes one a callback; the pump this many).
    int queue_blocks;
    int refill_blocks;
};

// Nobody listens: the sound is paced at real time and goes nowhere. Attached
// by the first channel reservation when no back end was opened (tools, tests).
// Nobody hears the delay either: the pump takes twelve blocks (280 ms) at a
// time, so that it and the channels' threads wake seldom.
inline constexpr HostAudioSink host_audio_silent_sink = {nullptr, nullptr, false, false, 16, 12};

// Whether a sink is attached (it stays for the rest of the run).
bool host_audio_attached();
// How many blocks with sound in them the system has handed over so far (any
// channel, any thread): a count that moves while something is heard.
uint32_t host_audio_audible_blocks();
// Attaches the sink once, before the first channel is reserved, and on the real
// clock starts the pump for a sink without a device. False when one is
// attached already.
bool host_audio_attach(const HostAudioSink &sink);
// Closes the sink (a capture writes its sizes); safe to call more than once.
void host_audio_flush();

// Kernel lock held: hands mixed frames to the attached sink.
void host_audio_sink_write_locked(const int16_t *frames, unsigned frame_count);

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
