// Reading a whole file into one heap block through the console's file
// service, for the codecs that decode from memory.
#pragma once

#include <stdint.h>

struct FileReadOptions {
    // Larger files are refused unread (FILE_READ_TOO_LARGE). At most 1 GiB.
    uint32_t max_size;
    // Zero bytes kept behind the file's data, for decoders that read ahead.
    uint32_t guard_bytes;
    // True: bytes a short or failed read leaves unread stay zero and the file
    // counts as read. False: such a file is refused (FILE_READ_SHORT).
    bool zero_fill_short_read;
};

enum FileReadResult {
    FILE_READ_OK,
    FILE_READ_NOT_OPENED,  // missing, unreadable, or its size could not be found
    FILE_READ_TOO_LARGE,
    FILE_READ_NO_MEMORY,
    FILE_READ_SHORT,
};

struct FileBlock {
    unsigned char *data;  // size + guard_bytes bytes, or null; free with free()
    uint32_t size;        // the file's length in bytes
};

// Fills *block when it returns FILE_READ_OK; otherwise leaves it empty, with
// nothing to free. Files of zero bytes are read as such.
FileReadResult read_whole_file(const char *path, const FileReadOptions &options, FileBlock *block);
