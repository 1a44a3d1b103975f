/*
 * Sizes a file by seeking to its end, reads it into one zeroed heap block and hands that to the
 * caller, who then owns it; the file is closed on every path.
 */
#include "codecs/mp3/mp3_file.h"

#include <stdlib.h>
#include <string.h>

#include "sce/io.h"

// Reads until the size is reached, the file ends or the read fails: the bytes
// not read stay zero.
static void mp3_read_all(SceUID file, unsigned char *data, uint32_t size) {
    uint32_t done = 0;
    while (done < size) {
        int got = sceIoRead(file, data + done, size - done);
        if (got <= 0) break;
        done += (uint32_t)got;
    }
}

Mp3FileResult mp3_read_file(const char *path, Mp3FileBlock *block) {
    // Set first, so a failed load leaves an empty block.
    block->data = nullptr;
    block->size = 0;
    SceUID file = sceIoOpen(path, PSP_O_RDONLY, 0777);
    if (file <= 0) return MP3_FILE_NOT_OPENED;

    SceOff end = sceIoLseek(file, 0, PSP_SEEK_END);
    if (end < 0 || sceIoLseek(file, 0, PSP_SEEK_SET) != 0) {
        sceIoClose(file);
        return MP3_FILE_NOT_OPENED;
    }
    // Compared before narrowing to 32 bits: a file of 4 GiB plus 1 byte would otherwise pass as
    // size 1.
    if ((uint64_t)end > MP3_MAX_FILE_SIZE) {
        sceIoClose(file);
        return MP3_FILE_NO_MEMORY;
    }
    uint32_t size = (uint32_t)end;
    unsigned char *data = (unsigned char *)malloc((size_t)size + MP3_GUARD_BYTES);
    if (data == nullptr) {
        sceIoClose(file);
        return MP3_FILE_NO_MEMORY;
    }
    // malloc does not clear; the guard bytes and the tail of a short read get their zeros here.
    memset(data, 0, (size_t)size + MP3_GUARD_BYTES);
    mp3_read_all(file, data, size);
    sceIoClose(file);
    block->data = data;
    block->size = size;
    return MP3_FILE_LOADED;
}
