// Conversion of libmad's fixed-point samples (28 fraction bits, 1.0 is
// 0x10000000) to the output's signed 16 bits.
#pragma once

#include <stdint.h>

// Values at or beyond full scale clip to +-32767; everything else keeps its
// top 16 bits. The right shift of a negative value fills with the sign (GCC
// and Clang define it so, C++20 requires it), so it rounds toward minus
// infinity; there is no rounding and no dither.
static inline int16_t mp3_scale_sample(int32_t sample) {
    if (sample > 0x0FFFFFFF) return 32767;
    if (sample <= -0x10000000) return -32767;
    return (int16_t)(sample >> 13);
}
