// Scan and sort of a 10000-file library in 50 folders, against the shell
// pipeline `find DIR -type f | LC_ALL=C sort` over the same tree.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "host/services/host_io.h"
#include "sce/io.h"
#include "shell/codec_registry.h"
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

// The file manager's share: the same walk with nothing but the listing, so
// what the scan adds on top (suffix test, blocks, sort) can be told apart.
int list_only(const char *folder_path) {
    SceUID folder = sceIoDopen(folder_path);
    if (folder <= 0) return 0;
    int files = 0;
    SceIoDirent listing;
    while (sceIoDread(folder, &listing) > 0) {
        if (!(listing.d_stat.st_attr & FIO_SO_IFDIR))
            files++;
        else if (listing.d_name[0] != '.')
            files += list_only((std::string(folder_path) + listing.d_name + "/").c_str());
    }
    sceIoDclose(folder);
    return files;
}

void BM_ListingOnly(benchmark::State &state) {
    make_tree();
    for (auto _ : state) {
        if (list_only("ms0:/PSP/MUSIC/") != kFolders * kFilesPerFolder)
            state.SkipWithError("files missing");
    }
}

void BM_FindAndSort(benchmark::State &state) {
    make_tree();
    std::string command = "find '" + bench_root + "/PSP/MUSIC' -type f | LC_ALL=C sort > /dev/null";
    for (auto _ : state) {
        if (system(command.c_str()) != 0) state.SkipWithError("find | sort failed");
    }
}

// Wall-clock time for all three: the baseline runs in other processes.
BENCHMARK(BM_ScanAndSort)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListingOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindAndSort)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
