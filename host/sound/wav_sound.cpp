// The wav capture: the mixed sound written to a file, its sizes filled in as
// the run ends.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "host/sound/host_sound.h"
#include "host/sound/wav_header.h"

namespace {

constexpr unsigned kWavChunk = 1024;

// Opened once at start-up by the host's main thread; written and closed under
// the kernel lock.
FILE *wav_file = nullptr;
uint64_t wav_data_bytes = 0;

void put_le(unsigned char *at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) at[i] = (unsigned char)(value >> (8 * i));
}

void write_wav_header() {
    unsigned char header[HOST_WAV_HEADER_BYTES];
    host_wav_header(header, wav_data_bytes);
    fseek(wav_file, 0, SEEK_SET);
    fwrite(header, 1, sizeof header, wav_file);
    fseek(wav_file, 0, SEEK_END);
}

bool wav_open(const char *argument, std::string *error) {
    if (argument[0] == '\0') {
        *error = "--audio wav needs a file: --audio wav:FILE";
        return false;
    }
    wav_file = fopen(argument, "wb");
    if (wav_file == nullptr) {
        *error = std::string("cannot write ") + argument + ": " + strerror(errno);
        return false;
    }
    write_wav_header();
    return true;
}

void wav_write(const int16_t *frames, unsigned frame_count) {
    unsigned char bytes[kWavChunk * 4];
    for (unsigned done = 0; done < frame_count;) {
        unsigned count = std::min(kWavChunk, frame_count - done);
        for (unsigned i = 0; i < count * 2; i++)
            put_le(bytes + 2 * i, (uint16_t)frames[2 * done + i], 2);
        fwrite(bytes, 4, count, wav_file);
        wav_data_bytes += (uint64_t)count * 4;
        done += count;
    }
}

void wav_close() {
    if (wav_file == nullptr) return;
    write_wav_header();
    fclose(wav_file);
    wav_file = nullptr;
}

}  // namespace

const HostSoundBackend host_wav_sound = {
    "wav", "FILE", wav_open, {wav_write, wav_close, false, true, 16, 12}};
