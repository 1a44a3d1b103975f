// Works from the last frame to the first, so that in place no mono sample is
// overwritten before it has been read: eight frames a round, a frame a word
// when the frames are word-aligned, their eight samples read first (from
// sample 8 on, a round's frames lie at or above its samples).
#include "platform/mono_to_stereo.h"

#include <string.h>

void audio_mono_to_stereo(int16_t *frames, const int16_t *mono, unsigned count) {
    unsigned k = count;
    for (; k % 8 != 0; k--) {
        int16_t sample = mono[k - 1];
        frames[2 * k - 1] = sample;
        frames[2 * k - 2] = sample;
    }
    if ((reinterpret_cast<uintptr_t>(frames) & 3) == 0) {
        char *words = static_cast<char *>(__builtin_assume_aligned(frames, 4));
        for (; k > 0; k -= 8) {
            const int16_t *in = mono + (k - 8);
            uint32_t eight[8];
#pragma GCC unroll 8
            for (int j = 0; j < 8; j++) eight[j] = static_cast<uint16_t>(in[j]) * 0x10001u;
            memcpy(words + 4 * (k - 8), eight, sizeof eight);
        }
    }
    for (; k > 0; k -= 8) {
        int16_t eight[8];
        memcpy(eight, mono + k - 8, sizeof eight);
        for (int j = 0; j < 8; j++)
            frames[2 * (k - 8 + j)] = frames[2 * (k - 8 + j) + 1] = eight[j];
    }
}
