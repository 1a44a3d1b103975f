// The wav capture: the mixed sound written to a file, its sizes filled in as
// the run ends. Like `render -o`, it writes only a name ending in .wav, never
// below the music folder, never over a file that is not a WAV, and says so
// when a write fails.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "host/services/host_io.h"
#include "host/sound/host_sound.h"
#include "host/sound/wav_header.h"

namespace {

constexpr unsigned kWavChunk = 1024;

// Opened once at start-up by the host's main thread; written and closed under
// the kernel lock.
FILE *wav_file = nullptr;
uint64_t wav_data_bytes = 0;
std::string wav_name;
int wav_error = 0;  // the first failed write's errno; 0 while every write went through

void put_le(unsigned char *at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) at[i] = (unsigned char)(value >> (8 * i));
}

void note_failure() {
    if (wav_error == 0) wav_error = errno != 0 ? errno : EIO;
}

void write_wav_header() {
    unsigned char header[HOST_WAV_HEADER_BYTES];
    host_wav_header(header, wav_data_bytes);
    // A pipe or a device cannot go back: its header keeps the first sizes.
    if (fseek(wav_file, 0, SEEK_SET) != 0) return;
    if (fwrite(header, 1, sizeof header, wav_file) != sizeof header) note_failure();
    fseek(wav_file, 0, SEEK_END);
}

bool ends_with_wav(const char *name) {
    size_t length = strlen(name);
    return length > 4 && strcasecmp(name + length - 4, ".wav") == 0;
}

// A regular file that holds something other than a WAV: it is not ours to replace.
bool holds_other_than_wav(const char *name) {
    struct stat info;
    if (stat(name, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return false;
    unsigned char start[12] = {};
    FILE *in = fopen(name, "rb");
    size_t got = in != nullptr ? fread(start, 1, sizeof start, in) : 0;
    if (in != nullptr) fclose(in);
    return got < sizeof start || memcmp(start, "RIFF", 4) != 0 || memcmp(start + 8, "WAVE", 4) != 0;
}

bool wav_open(const char *argument, std::string *error) {
    const std::string what = std::string("--audio wav:") + argument;
    if (argument[0] == '\0') {
        *error = "--audio wav needs a file: --audio wav:FILE";
        return false;
    }
    if (!ends_with_wav(argument)) {
        *error = what + ": the capture's name must end in .wav";
        return false;
    }
    if (host_io_holds(argument)) {
        *error = what + ": lies in the music folder, which the player never writes";
        return false;
    }
    if (holds_other_than_wav(argument)) {
        *error = what + ": the file is there and is not a WAV; it is left as it is";
        return false;
    }
    wav_name = argument;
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
        if (wav_error == 0 && fwrite(bytes, 4, count, wav_file) != count) note_failure();
        wav_data_bytes += (uint64_t)count * 4;
        done += count;
    }
}

void wav_close() {
    if (wav_file == nullptr) return;
    write_wav_header();
    if (fclose(wav_file) != 0) note_failure();
    wav_file = nullptr;
    if (wav_error != 0)
        fprintf(stderr, "sonavel: cannot write the capture %s: %s\n", wav_name.c_str(),
                strerror(wav_error));
}

}  // namespace

const HostSoundBackend host_wav_sound = {
    "wav", "FILE", wav_open, {wav_write, wav_close, false, true, 16, 12}};
