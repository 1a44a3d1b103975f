// The header of a WAV file of the host's sound: 16-bit stereo PCM at
// HOST_AUDIO_RATE, written by the wav capture and the render command.
#pragma once

#include <stdint.h>

#include "host/host_only.h"

constexpr unsigned HOST_WAV_HEADER_BYTES = 44;
// The header's sizes are 32-bit: longer data gives the largest they hold.
constexpr uint64_t HOST_WAV_LARGEST_DATA = 0xFFFFFFFFull - 36;
// Data of a length not known yet (a stream): both sizes say 0xFFFFFFFF, as
// streaming tools write them.
constexpr uint64_t HOST_WAV_LENGTH_UNKNOWN = UINT64_MAX;

void host_wav_header(unsigned char header[HOST_WAV_HEADER_BYTES], uint64_t data_bytes);
