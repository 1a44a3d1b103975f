// Scan and sort of a 10000-file library in 50 folders, against the shell
// pipeline `find DIR -type f | LC_ALL=C sort` over the same tree.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "host/host_io.h"
#include "shell/codec.h"
#include "shell/track_library.h"

namespace {

constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 200;

// The tree lives for the whole run; made once, removed at exit.
std::string bench_root;

void remove_tree() {
    std::string command = "rm -rf '" + bench_root + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", bench_root.c_str());
}

void make_tree() {
    if (!bench_root.empty()) return;
    char pattern[] = "/tmp/sonavel-bench-XXXXXX";
    bench_root = mkdtemp(pattern);
    atexit(remove_tree);
    // Names in scrambled order so the sort has work to do.
    for (int f = 0; f < kFolders; f++) {
        std::string folder = bench_root + "/PSP/MUSIC/folder" + std::to_string(f);
        std::string command = "mkdir -p '" + folder + "'";
        if (system(command.c_str()) != 0) abort();
        for (int i = 0; i < kFilesPerFolder; i++) {
            unsigned key = (unsigned)(f * kFilesPerFolder + i) * 2654435761u;
            char name[64];
            snprintf(name, sizeof name, "/track %08x.mp3", key);
            FILE *file = fopen((folder + name).c_str(), "w");
            if (file == nullptr) abort();
            fclose(file);
        }
    }
    fill_codec_registry();
    host_set_ms0_root(bench_root.c_str());
}

void BM_ScanAndSort(benchmark::State &state) {
    make_tree();
    for (auto _ : state) {
        scan_library("ms0:/PSP/MUSIC/");
        benchmark::DoNotOptimize(track_list.track_count);
        state.PauseTiming();
        if (track_list.track_count != kFolders * kFilesPerFolder)
            state.SkipWithError("files missing");
        release_track_library();
        state.ResumeTiming();
    }
}

void BM_FindAndSort(benchmark::State &state) {
    make_tree();
    std::string command = "find '" + bench_root + "/PSP/MUSIC' -type f | LC_ALL=C sort > /dev/null";
    for (auto _ : state) {
        if (system(command.c_str()) != 0) state.SkipWithError("find | sort failed");
    }
}

BENCHMARK(BM_ScanAndSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAndSort)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
