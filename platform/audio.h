// Audio output service: four channels, each with a thread that asks the
// channel's fill callback for blocks of 1024 stereo frames (signed 16-bit left
// then right) and hands them to the console's audio output.
//
// Only channel 0 is given a callback (by the active codec's init); channels 1
// to 3 play silence. Callbacks run on the channel's thread ("audiot<n>").
#pragma once

#include <stdint.h>

#define AUDIO_CHANNEL_COUNT 4
#define AUDIO_BLOCK_FRAMES 1024
#define AUDIO_SAMPLE_RATE 44100
// Each channel thread's stack: every fill callback runs within it.
#define AUDIO_THREAD_STACK (64 * 1024)

// buffer holds frame_count stereo frames; frame_count is always 1024. Frames the
// callback leaves unwritten keep what that half of the buffer held before.
typedef void (*AudioFillCallback)(void *buffer, unsigned int frame_count);

int audio_init(void);  // 0 on success, -1 on failure
// Takes effect at the channel's next block; null means silence. When it
// returns, the previous callback is no longer running and will not be called
// again, so its owner may release what it uses (a channel thread that faulted
// inside it has ended and is not waited for). Do not hold a lock that the
// previous callback waits for while calling this.
void audio_set_channel_callback(int channel, AudioFillCallback callback);
// The callback currently bound (null when none or channel out of range).
AudioFillCallback audio_get_channel_callback(int channel);
void audio_end(void);
