// The render tool's sound output: a buffer of whole blocks written with
// write(2), so each block costs a copy and, now and then, one system call.
#include "tools/render/render_output.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "host/sound/wav_header.h"

namespace {

// Room for 16 blocks of 1024 stereo frames, at 4096 bytes each.
constexpr size_t kBufferBytes = 64 * 1024;

// Only the render command's thread touches it.
unsigned char output_buffer[kBufferBytes];

// Keeps the first failure only, since later ones usually follow from it. It reads errno, so call
// it before anything else can change that; the false it returns lets callers pass the failure
// straight on.
bool fail(RenderOutput *output, const char *what) {
    if (output->error.empty())
        output->error = std::string("cannot ") + what + " " + output->name + ": " + strerror(errno);
    return false;
}

// write may take only part of the bytes or be interrupted by a signal, so this goes on until all
// are gone. A return of 0 sets no errno, so EIO is put there for the message.
bool write_all(RenderOutput *output, const unsigned char *bytes, size_t count) {
    while (count > 0) {
        ssize_t done = write(output->fd, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            return fail(output, "write");
        }
        bytes += done;
        count -= (size_t)done;
    }
    return true;
}

// The count is cleared before the write, so bytes from a failed write are dropped and never sent
// twice.
bool flush(RenderOutput *output) {
    size_t count = output->buffered;
    output->buffered = 0;
    return write_all(output, output_buffer, count);
}

// The comparison is strict, so a bare ".wav" with no name before it does not match.
bool ends_with_folded(const char *text, const char *suffix) {
    size_t a = strlen(text), b = strlen(suffix);
    return a > b && strcasecmp(text + a - b, suffix) == 0;
}

}  // namespace

// The suffix decides before the file system is asked. A name with neither suffix passes only if it
// already exists as a character device or FIFO, which gets a WAV stream; on false, kind is left
// unset.
bool render_output_kind(const char *name, RenderOutputKind *kind) {
    if (strcmp(name, "-") == 0 || ends_with_folded(name, ".wav")) {
        *kind = RENDER_OUTPUT_WAV;
        return true;
    }
    if (ends_with_folded(name, ".raw")) {
        *kind = RENDER_OUTPUT_RAW;
        return true;
    }
    struct stat info;
    if (stat(name, &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
        *kind = RENDER_OUTPUT_WAV;
        return true;
    }
    return false;
}

bool render_output_open(RenderOutput *output, const char *name) {
    *output = RenderOutput();
    render_output_kind(name, &output->kind);
    if (strcmp(name, "-") == 0) {
        output->name = "standard output";
        output->fd = STDOUT_FILENO;
    } else {
        output->name = name;
        output->fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (output->fd < 0) return fail(output, "write");
    }
    struct stat info;
    // Only a regular file opened by name can have its header rewritten. Standard output never
    // counts, even when redirected to a file.
    output->rewindable =
        output->fd != STDOUT_FILENO && fstat(output->fd, &info) == 0 && S_ISREG(info.st_mode);
    if (output->kind == RENDER_OUTPUT_WAV) {
        // A file gets its sizes at the end; until then (and if the render is
        // cut short before that) they say "none yet".
        host_wav_header(output_buffer, output->rewindable ? 0 : HOST_WAV_LENGTH_UNKNOWN);
        // The header waits in the buffer ahead of the first samples and is not counted in
        // data_bytes, which must hold the sound's size alone.
        output->buffered = HOST_WAV_HEADER_BYTES;
    }
    return true;
}

// Copies a block into the buffer, splitting it where the buffer fills. With 65000 bytes held, a
// 4096-byte block gives 536 bytes, a flush, then 3560 bytes at the start.
bool render_output_block(RenderOutput *output, const int16_t *frames, size_t frame_count) {
    if (!output->error.empty()) return false;
    size_t bytes = frame_count * 4;
    const unsigned char *source = reinterpret_cast<const unsigned char *>(frames);
    output->data_bytes += bytes;
    while (bytes > 0) {
        size_t room = kBufferBytes - output->buffered;
        size_t part = std::min(room, bytes);
        unsigned char *at = output_buffer + output->buffered;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        memcpy(at, source, part);
#else
        // WAV samples are little-endian, so on other machines each is stored byte by byte.
        for (size_t i = 0; i + 1 < part; i += 2) {
            uint16_t sample;
            memcpy(&sample, source + i, 2);
            put_le(at + i, sample, 2);
        }
#endif
        output->buffered += part;
        source += part;
        bytes -= part;
        // Flushing as soon as the buffer is full means the next pass always finds room, so the
        // loop cannot stall.
        if (output->buffered == kBufferBytes && !flush(output)) return false;
    }
    return true;
}

bool render_output_close(RenderOutput *output) {
    // After an earlier error nothing more is written, but the descriptor is still closed below.
    bool written = output->error.empty() && flush(output);
    if (written && output->kind == RENDER_OUTPUT_WAV && output->rewindable) {
        // The buffered sound must be flushed before this seek, or it would land over the start of
        // the file. The header now carries the real data size.
        unsigned char header[HOST_WAV_HEADER_BYTES];
        host_wav_header(header, output->data_bytes);
        if (lseek(output->fd, 0, SEEK_SET) != 0)
            written = fail(output, "write");
        else
            written = write_all(output, header, sizeof header);
    }
    // Some file systems report a failed write only here.
    if (close(output->fd) != 0 && written) written = fail(output, "close");
    output->fd = -1;
    return written;
}
