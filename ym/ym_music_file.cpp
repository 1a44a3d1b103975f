// Loading a music file by path, through the console's file services, so that
// "ms0:/" paths work on the console and on the host alike.
#include <new>
#include <vector>

#include "sce/io.h"
#include "ym/ym_music.h"

#define YM_MAX_FILE_SIZE (16u * 1024u * 1024u)

// Reads a whole file through the console's file services.
static bool ym_music_read_file(const char *path, std::vector<uint8_t> *bytes) {
    SceUID fd = sceIoOpen(path, PSP_O_RDONLY, 0);
    if (fd < 0) return false;
    SceOff size = sceIoLseek(fd, 0, PSP_SEEK_END);
    bool ok = size > 0 && size <= SceOff(YM_MAX_FILE_SIZE) && sceIoLseek(fd, 0, PSP_SEEK_SET) == 0;
    if (ok) {
        try {
            bytes->resize(size_t(size));
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    size_t got = 0;
    while (ok && got < bytes->size()) {
        int n = sceIoRead(fd, bytes->data() + got, SceSize(bytes->size() - got));
        if (n <= 0) break;
        got += size_t(n);
    }
    sceIoClose(fd);
    return ok && got == bytes->size();
}

bool ym_music_load(YmMusic *music, const char *path) {
    if (music == nullptr || path == nullptr) return false;
    std::vector<uint8_t> bytes;
    if (!ym_music_read_file(path, &bytes)) {
        ym_music_load_memory(music, nullptr, 0, nullptr);  // leaves nothing loaded
        return false;
    }
    return ym_music_load_memory(music, bytes.data(), bytes.size(), path);
}
