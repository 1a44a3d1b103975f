// Timing of the one-time table build and of the fill callback.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "ahx/ahx_mixer.h"
#include "ahx/ahx_tables.h"
#include "ahx_bench_songs.h"

static void release_tables() {
    free(ahx_tables.wave_bank);
    // Clearing the pointer makes a second release harmless, since free accepts null.
    ahx_tables.wave_bank = nullptr;
}

static void BM_AhxBuildTables(benchmark::State &state) {
    for (auto _ : state) {
        ahx_build_tables();
        benchmark::DoNotOptimize(ahx_tables.wave_bank[AHX_WAVE_BANK_SIZE - 1]);
        // Freed inside the timed loop, so each iteration's figure covers the build and the
        // release, and the banks don't pile up.
        release_tables();
    }
}
BENCHMARK(BM_AhxBuildTables)->Unit(benchmark::kMillisecond);

// One request of 1024 frames, averaged over the first minute of ten songs.
static void BM_AhxFill(benchmark::State &state) {
    std::vector<std::string> songs = ahx_bench_song_paths(SONAVEL_CORPUS_DIR);
    if (songs.empty()) {
        state.SkipWithError("no corpus songs");
        return;
    }
    ahx_build_tables();
    static int16_t frames[2 * 1024];
    size_t song = 0;
    int fills = 0;
    ahx_bench_start_song(songs[0]);
    for (auto _ : state) {
        ahx_fill(frames, 1024);
        benchmark::DoNotOptimize(frames[0]);
        // The constant is 60 * 44100 / 1024 = 2583 in integer division. A run with fewer
        // iterations than that measures the first song alone; after the last song the index wraps
        // to 0.
        if (++fills == kAhxBenchFillsPerMinute) {
            fills = 0;
            song = (song + 1) % songs.size();
            // Reading and parsing the next file must not count towards the fill time.
            state.PauseTiming();
            ahx_bench_start_song(songs[song]);
            state.ResumeTiming();
        }
    }
    release_tables();
}
BENCHMARK(BM_AhxFill)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
