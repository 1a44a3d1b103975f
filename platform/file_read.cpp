#include "platform/file_read.h"

#include <stdlib.h>
#include <string.h>

#include "sce/io.h"

#define FILE_READ_SIZE_CEILING (1024u * 1024u * 1024u)

// Reads until the size is reached, the file ends or a read fails; returns the
// bytes read.
static uint32_t read_until_done(SceUID file, unsigned char *data, uint32_t size) {
    uint32_t done = 0;
    while (done < size) {
        int got = sceIoRead(file, data + done, size - done);
        if (got <= 0) break;
        done += (uint32_t)got;
    }
    return done;
}

FileReadResult read_whole_file(const char *path, const FileReadOptions &options, FileBlock *block) {
    block->data = nullptr;
    block->size = 0;
    SceUID file = sceIoOpen(path, PSP_O_RDONLY, 0);
    if (file < 0) return FILE_READ_NOT_OPENED;
    SceOff end = sceIoLseek(file, 0, PSP_SEEK_END);
    if (end < 0 || sceIoLseek(file, 0, PSP_SEEK_SET) != 0) {
        sceIoClose(file);
        return FILE_READ_NOT_OPENED;
    }
    uint32_t limit =
        options.max_size < FILE_READ_SIZE_CEILING ? options.max_size : FILE_READ_SIZE_CEILING;
    if ((uint64_t)end > limit) {
        sceIoClose(file);
        return FILE_READ_TOO_LARGE;
    }
    uint32_t size = (uint32_t)end;
    // Both terms are at most 1 GiB plus the guard, so the sum fits a 32-bit size_t.
    size_t guard =
        options.guard_bytes < FILE_READ_SIZE_CEILING ? options.guard_bytes : FILE_READ_SIZE_CEILING;
    // At least one byte, so that an empty file is not taken for a failed allocation.
    size_t block_size = (size_t)size + guard > 0 ? (size_t)size + guard : 1;
    unsigned char *data = (unsigned char *)calloc(block_size, 1);
    if (data == nullptr) {
        sceIoClose(file);
        return FILE_READ_NO_MEMORY;
    }
    uint32_t got = read_until_done(file, data, size);
    sceIoClose(file);
    if (got < size && !options.zero_fill_short_read) {
        free(data);
        return FILE_READ_SHORT;
    }
    block->data = data;
    block->size = size;
    return FILE_READ_OK;
}
