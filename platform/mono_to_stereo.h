// Widening a codec's mono samples to the stereo frames the audio service takes.
#pragma once

#include <stdint.h>

// Frame k of frames gets mono sample k on both sides, for k below count.
// mono is either frames itself (widened in place) or does not overlap it.
void audio_mono_to_stereo(int16_t *frames, const int16_t *mono, unsigned count);
