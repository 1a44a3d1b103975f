// How deep each codec's stack goes: its init and load (on "user_main" in the
// player) and its fill callback (on "audiot0"), each run on a stack of its
// own that is painted first; the deepest byte no longer holding the paint
// gives the figure. The console gives "audiot0" 64 KB and "user_main" 256 KB.
//
// usage: stack_bench [--blocks N] FILE|FOLDER...
//   Plays each file (a folder: every file in it) for N blocks (default 7752,
//   three minutes) or to its end, and prints one line per file, then the
//   deepest figures per codec.
#include <dirent.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/services/host_io.h"
#include "platform/audio.h"
#include "shell/codec.h"
#include "shell/codec_registry.h"
#include "shell/shipped_codecs.h"

namespace {

constexpr size_t kMeasuredStack = 8 * 1024 * 1024;
constexpr size_t kGuard = 64 * 1024;
// Left unpainted under the painting frame (the red zone and more). The loop
// makes no call, so nothing else lives below that frame while it paints.
constexpr uintptr_t kPaintMargin = 512;
constexpr uint64_t kPaint = 0x5CA1AB1E0DDBA11ull;

struct PaintedRun {
    std::function<void()> work;
    uintptr_t low = 0;  // lowest usable byte of the stack
    size_t deepest = 0;
};

// Kept out of the sanitizers' view: the painted region is below the stack
// pointer, where no frame lives.
__attribute__((noinline, no_sanitize("address", "undefined", "thread"))) void *painted_thread(
    void *argument) {
    PaintedRun *run = static_cast<PaintedRun *>(argument);
    volatile char marker = 0;
    uintptr_t top = (uintptr_t)&marker;
    uintptr_t paint_end = (top - kPaintMargin) & ~(uintptr_t)7;
    for (uintptr_t at = run->low; at < paint_end; at += 8) *(volatile uint64_t *)at = kPaint;
    run->work();
    uintptr_t at = run->low;
    while (at < paint_end && *(volatile uint64_t *)at == kPaint) at += 8;
    run->deepest = top - at;
    return nullptr;
}

// Runs work on a fresh painted stack; returns the bytes it used below the
// calling frame (0 when the thread could not be made).
size_t deepest_stack(const std::function<void()> &work) {
    void *memory = mmap(nullptr, kMeasuredStack + kGuard, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return 0;
    mprotect(memory, kGuard, PROT_NONE);
    PaintedRun run;
    run.work = work;
    run.low = (uintptr_t)memory + kGuard;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, (char *)memory + kGuard, kMeasuredStack);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, painted_thread, &run) == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    munmap(memory, kMeasuredStack + kGuard);
    return run.deepest;
}

struct Deepest {
    size_t load = 0, fill = 0;
    std::string load_file, fill_file;
};

const char *codec_name(const PlayerCodec *codec) {
    return shipped_codec_name((int)(codec - codec_registry));
}

void measure(const std::string &path, long blocks, std::map<std::string, Deepest> &deepest) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    PlayerCodec *codec = codec_for_file(name.c_str());
    if (codec == nullptr || !host_set_ms0_root(folder.c_str())) return;
    std::string stick_path = "ms0:/" + name;
    int loaded = 0;
    size_t load = deepest_stack([&] {
        codec->init(0);
        loaded = codec->load(stick_path.c_str());
    });
    size_t fill = 0;
    long played = 0;
    if (loaded != 0) {
        codec->play();
        AudioFillCallback callback = audio_get_channel_callback(0);
        static int16_t block[AUDIO_BLOCK_FRAMES * 2];
        fill = deepest_stack([&] {
            for (; played < blocks && callback != nullptr; played++) {
                callback(block, AUDIO_BLOCK_FRAMES);
                if (codec->at_end != nullptr && codec->at_end() == 1) break;
            }
        });
        codec->stop();
        codec->end();
    }
    printf("%-4s load %7zu  fill %7zu  blocks %5ld  %s%s\n", codec_name(codec), load, fill, played,
           name.c_str(), loaded ? "" : "  (refused)");
    fflush(stdout);
    Deepest &d = deepest[codec_name(codec)];
    if (load > d.load) d.load = load, d.load_file = name;
    if (fill > d.fill) d.fill = fill, d.fill_file = name;
}

}  // namespace

int main(int argc, char **argv) {
    long blocks = 3 * 60 * AUDIO_SAMPLE_RATE / AUDIO_BLOCK_FRAMES;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--blocks") == 0 && i + 1 < argc)
            blocks = atol(argv[++i]);
        else
            paths.push_back(argv[i]);
    }
    if (paths.empty()) {
        fprintf(stderr, "usage: stack_bench [--blocks N] FILE|FOLDER...\n");
        return 2;
    }
    fill_codec_registry();
    std::map<std::string, Deepest> deepest;
    for (const std::string &path : paths) {
        struct stat info;
        if (stat(path.c_str(), &info) != 0) continue;
        if (!S_ISDIR(info.st_mode)) {
            measure(path, blocks, deepest);
            continue;
        }
        std::vector<std::string> files;
        if (DIR *dir = opendir(path.c_str())) {
            while (dirent *entry = readdir(dir))
                if (entry->d_name[0] != '.') files.push_back(path + "/" + entry->d_name);
            closedir(dir);
        }
        std::sort(files.begin(), files.end());
        for (const std::string &file : files) measure(file, blocks, deepest);
    }
    printf("\ndeepest (bytes):\n");
    for (const auto &entry : deepest)
        printf("%-4s load %7zu (%s)  fill %7zu (%s)\n", entry.first.c_str(), entry.second.load,
               entry.second.load_file.c_str(), entry.second.fill, entry.second.fill_file.c_str());
    return 0;
}
