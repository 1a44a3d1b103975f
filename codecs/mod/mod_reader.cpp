// Loads a module file through the console's file service: the library's own
// file loader would open the path with the C library, which knows nothing of
// "ms0:/". The whole file is read into one heap block, handed to the library's
// memory loader (which copies what it keeps, samples included) and freed.
#include <stdlib.h>

#include "codecs/mod/mod_codec.h"
#include "sce/io.h"

// Far above any module the console's memory could hold; keeps the size within
// the memory loader's int length.
static const SceOff mod_max_file_size = 64 * 1024 * 1024;

// Reads exactly size bytes; false on a read error or a short file.
static bool mod_read_all(SceUID fd, unsigned char *data, SceOff size) {
    SceOff done = 0;
    while (done < size) {
        SceOff left = size - done;
        SceSize chunk = left > (1 << 20) ? (SceSize)(1 << 20) : (SceSize)left;
        int got = sceIoRead(fd, data + done, chunk);
        if (got <= 0) return false;
        done += got;
    }
    return true;
}

// The file's bytes in a heap block the caller frees, or null after a report.
static unsigned char *mod_read_file(const char *path, int *length) {
    SceUID fd = sceIoOpen(path, PSP_O_RDONLY, 0);
    if (fd < 0) {
        mod_report_error(MMERR_OPENING_FILE);
        return nullptr;
    }
    SceOff size = sceIoLseek(fd, 0, PSP_SEEK_END);
    if (size <= 0 || sceIoLseek(fd, 0, PSP_SEEK_SET) != 0) {
        sceIoClose(fd);
        mod_report_error(size == 0 ? MMERR_NOT_A_MODULE : MMERR_OPENING_FILE);
        return nullptr;
    }
    unsigned char *data =
        size <= mod_max_file_size ? (unsigned char *)malloc((size_t)size) : nullptr;
    if (data == nullptr) {
        sceIoClose(fd);
        mod_report_error(MMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    bool complete = mod_read_all(fd, data, size);
    sceIoClose(fd);
    if (!complete) {
        free(data);
        mod_report_error(MMERR_OPENING_FILE);
        return nullptr;
    }
    *length = (int)size;
    return data;
}

MODULE *mod_read_module(const char *path, int max_voices) {
    int length = 0;
    unsigned char *data = mod_read_file(path, &length);
    if (data == nullptr) return nullptr;
    int reports = mod_error_reports();
    // Not curious: hidden data after the song is ignored.
    MODULE *module = Player_LoadMem((const char *)data, length, max_voices, 0);
    free(data);
    // Every refusal is explained, even by a loader that returns without a report.
    if (module == nullptr && mod_error_reports() == reports)
        mod_report_error(MikMod_errno != 0 ? MikMod_errno : MMERR_NOT_A_MODULE);
    return module;
}
