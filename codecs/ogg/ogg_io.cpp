#include "codecs/ogg/ogg_io.h"

#include <errno.h>
#include <stdint.h>

#include "codecs/ogg/ogg_stream_end.h"
#include "platform/heap_borrow.h"
#include "sce/io.h"

void ogg_source_open(OggSource *source, int handle) {
    source->handle = handle;
    source->position = 0;
    source->cut_when_borrowed = false;
    // Positions go through the 32-bit seek, so a larger file counts as 2 GB.
    SceOff size = sceIoLseek(handle, 0, PSP_SEEK_END);
    if (size < 0) size = 0;
    if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;
    source->end = ogg_stream_end(handle, (uint32_t)size);
    sceIoLseek32(handle, 0, PSP_SEEK_SET);
}

static OggSource *ogg_source(void *source) {
    return (OggSource *)source;
}

// Tremor tells the end of the file from a failed read by errno, so a failed
// read returns 0 with errno set, never the service's negative error value.
static size_t ogg_read_cb(void *buffer, size_t size, size_t count, void *data_source) {
    OggSource *source = ogg_source(data_source);
    // Tremor has taken more memory than there is while it decodes: a failed
    // read ends its call soon, and the codec gives up the stream.
    if (source->cut_when_borrowed && heap_borrow_owing()) {
        errno = EIO;
        return 0;
    }
    uint64_t bytes = (uint64_t)size * count;
    uint32_t left = source->position < source->end ? source->end - source->position : 0;
    if (bytes > left) bytes = left;
    if (bytes == 0) return 0;
    int got = sceIoRead(source->handle, buffer, (SceSize)bytes);
    if (got < 0) {
        errno = EIO;
        return 0;
    }
    source->position += (uint32_t)got;
    return (size_t)got;
}

// Tremor's convention is 0 for a done seek and -1 for a refused one (it
// tests the result of its first seek against -1 to learn whether the source
// can seek at all).
static int ogg_seek_cb(void *data_source, ogg_int64_t offset, int whence) {
    OggSource *source = ogg_source(data_source);
    int64_t base = whence == PSP_SEEK_SET   ? 0
                   : whence == PSP_SEEK_CUR ? (int64_t)source->position
                   : whence == PSP_SEEK_END ? (int64_t)source->end
                                            : -1;
    if (base < 0) return -1;
    int64_t target = base + (int64_t)offset;
    if (target < 0 || target > 0x7FFFFFFF) return -1;
    if (sceIoLseek32(source->handle, (int)target, PSP_SEEK_SET) < 0) return -1;
    source->position = (uint32_t)target;
    return 0;
}

static int ogg_close_cb(void *data_source) {
    return sceIoClose(ogg_source(data_source)->handle);
}

static long ogg_tell_cb(void *data_source) {
    return (long)ogg_source(data_source)->position;
}

const ov_callbacks ogg_file_callbacks = {ogg_read_cb, ogg_seek_cb, ogg_close_cb, ogg_tell_cb};
