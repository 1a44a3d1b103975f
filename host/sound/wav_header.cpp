/*
 * Fills the fixed 44-byte header field by field, low byte first whatever the host's byte order,
 * from nothing but the data length.
 */
#include "host/sound/wav_header.h"

#include <string.h>

#include <algorithm>

#include "host/services/host_audio.h"

namespace {

void put_le(unsigned char *at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) at[i] = (unsigned char)(value >> (8 * i));
}

}  // namespace

void host_wav_header(unsigned char header[HOST_WAV_HEADER_BYTES], uint64_t data_bytes) {
    const uint32_t unknown = 0xFFFFFFFFu;
    bool known = data_bytes != HOST_WAV_LENGTH_UNKNOWN;
    // Clamped before narrowing, so 36 + data peaks at 0xFFFFFFFF and cannot wrap.
    uint32_t data = (uint32_t)std::min(data_bytes, HOST_WAV_LARGEST_DATA);
    memcpy(header, "RIFF", 4);
    // Counts what follows this field: 400 data bytes give 436, stored as B4 01 00 00.
    put_le(header + 4, known ? 36 + data : unknown, 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    put_le(header + 16, 16, 4);
    put_le(header + 20, 1, 2);  // PCM
    put_le(header + 22, 2, 2);  // stereo
    put_le(header + 24, HOST_AUDIO_RATE, 4);
    put_le(header + 28, HOST_AUDIO_RATE * 4, 4);
    put_le(header + 32, 4, 2);
    put_le(header + 34, 16, 2);
    memcpy(header + 36, "data", 4);
    put_le(header + 40, known ? data : unknown, 4);
}
