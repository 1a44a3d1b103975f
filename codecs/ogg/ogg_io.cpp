#include "codecs/ogg/ogg_io.h"

#include <errno.h>
#include <stdint.h>

#include "sce/io.h"

static int ogg_handle(void *source) {
    return *(const int *)source;
}

// Tremor tells the end of the file from a failed read by errno, so a failed
// read returns 0 with errno set, never the service's negative error value.
static size_t ogg_read_cb(void *buffer, size_t size, size_t count, void *source) {
    uint64_t bytes = (uint64_t)size * count;
    if (bytes > 0x7FFFFFFF) bytes = 0x7FFFFFFF;
    int got = sceIoRead(ogg_handle(source), buffer, (SceSize)bytes);
    if (got < 0) {
        errno = EIO;
        return 0;
    }
    return (size_t)got;
}

// Tremor's convention is 0 for a done seek and -1 for a refused one (it
// tests the result of its first seek against -1 to learn whether the source
// can seek at all).
static int ogg_seek_cb(void *source, ogg_int64_t position, int whence) {
    int result = sceIoLseek32(ogg_handle(source), (int)(uint32_t)position, whence);
    return result < 0 ? -1 : 0;
}

static int ogg_close_cb(void *source) {
    return sceIoClose(ogg_handle(source));
}

static long ogg_tell_cb(void *source) {
    int position = sceIoLseek32(ogg_handle(source), 0, PSP_SEEK_CUR);
    return position < 0 ? -1 : position;
}

const ov_callbacks ogg_file_callbacks = {ogg_read_cb, ogg_seek_cb, ogg_close_cb, ogg_tell_cb};
