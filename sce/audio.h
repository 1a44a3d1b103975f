// Audio channel services: 44100 Hz, signed 16-bit samples.
#pragma once

#include "sce/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSP_AUDIO_VOLUME_MAX 0x8000
#define PSP_AUDIO_CHANNEL_MAX 8
#define PSP_AUDIO_NEXT_CHANNEL (-1)
#define PSP_AUDIO_SAMPLE_MIN 64
#define PSP_AUDIO_SAMPLE_MAX 65472
#define PSP_AUDIO_SAMPLE_ALIGN(s) (((s) + 63) & ~63)

enum PspAudioFormats { PSP_AUDIO_FORMAT_STEREO = 0, PSP_AUDIO_FORMAT_MONO = 0x10 };

// Returns the reserved channel number, or a negative error.
int sceAudioChReserve(int channel, int samplecount, int format);
int sceAudioChRelease(int channel);
// Blocks until the channel takes the buffer (samplecount frames of the reserved format).
int sceAudioOutputPannedBlocking(int channel, int leftvol, int rightvol, void *buffer);
int sceAudioOutputBlocking(int channel, int vol, void *buffer);

#ifdef __cplusplus
}
#endif
