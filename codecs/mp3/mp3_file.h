// Reading a whole MPEG audio file into one heap block for the decoder.
#pragma once

#include <stddef.h>
#include <stdint.h>

// libmad reads up to this many bytes past the last frame it decodes; the
// block always carries that many zero bytes behind the file's data.
#define MP3_GUARD_BYTES 8

// Larger files are refused as if the heap had no room for them (the console
// has about 24 MB of user memory).
#define MP3_MAX_FILE_SIZE (128u * 1024u * 1024u)

enum Mp3FileResult {
    MP3_FILE_LOADED,
    MP3_FILE_NOT_OPENED,  // missing, unreadable, or its size could not be found
    MP3_FILE_NO_MEMORY,
};

struct Mp3FileBlock {
    unsigned char *data;  // size + MP3_GUARD_BYTES bytes, or null; free with free()
    uint32_t size;        // the file's length in bytes
};

// Fills *block on success. Bytes a short read leaves unread stay zero.
Mp3FileResult mp3_read_file(const char *path, Mp3FileBlock *block);
