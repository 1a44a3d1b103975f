// The module codec's cost per block against the library's bare mixer.
//
// For every corpus module the library is brought up and the module loaded and
// started exactly as the codec does it (same configuration, same driver); then
// the first blocks of the song are mixed either through channel 0's fill
// callback (the codec's path: playing flag, library lock, mixer) or by calling
// the mixer's VC_WriteBytes directly (the bare loop). Reported per 1024-frame
// fill: user-space instructions (when the kernel lets us count them), time,
// and the real-time factor (seconds of sound made per second of work).
//
//   mod_bench [--corpus=DIR] [google benchmark flags]
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <mikmod.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codecs/mod/mod_codec.h"
#include "host/services/host_io.h"
#include "platform/audio.h"

namespace {

constexpr int kFrames = 1024;
constexpr long kBlocksPerRun = 1000;  // about 23 seconds of each song

// Counts the user-space instructions this thread retires; -1 when unavailable.
class InstructionCounter {
  public:
    InstructionCounter() {
        perf_event_attr attr;
        memset(&attr, 0, sizeof attr);
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = (int)syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
    }
    ~InstructionCounter() {
        if (fd_ >= 0) close(fd_);
    }
    void start() {
        if (fd_ < 0) return;
        ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
        ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    long long stop() {
        if (fd_ < 0) return -1;
        ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        long long count = 0;
        if (read(fd_, &count, sizeof count) != sizeof count) return -1;
        return count;
    }

  private:
    int fd_ = -1;
};

struct Figures {
    double instructions_per_fill = -1;
    double seconds_per_fill = 0;
};

// Results, written by the benchmark runs on the main thread and printed at the
// end: file -> path ("codec" or "bare") -> figures of the last run.
std::map<std::string, std::map<std::string, Figures>> results;

bool start_song(const std::string &name) {
    mod_end();
    if (mod_init(0) != 0) return false;
    std::string path = "ms0:/" + name;
    return mod_load(path.c_str()) == 1;
}

void mix_blocks(benchmark::State &state, const std::string &name, bool through_codec) {
    // Room for the mixer's own frames: two floats each in floating-point mode.
    static float block[kFrames * 2];
    ULONG mixer_bytes = (ULONG)kFrames * ((md_mode & DMODE_FLOAT) ? 8 : 4);
    InstructionCounter counter;
    long long instructions = 0;
    double seconds = 0;
    long fills = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!start_song(name)) {
            state.SkipWithError("module does not load");
            return;
        }
        AudioFillCallback fill = audio_get_channel_callback(0);
        state.ResumeTiming();
        auto begin = std::chrono::steady_clock::now();
        counter.start();
        if (through_codec) {
            for (long i = 0; i < kBlocksPerRun; i++) fill((int16_t *)block, kFrames);
        } else {
            for (long i = 0; i < kBlocksPerRun; i++) VC_WriteBytes((SBYTE *)block, mixer_bytes);
        }
        long long counted = counter.stop();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        instructions = counted < 0 || instructions < 0 ? -1 : instructions + counted;
        fills += kBlocksPerRun;
        benchmark::DoNotOptimize(block);
    }
    Figures figures;
    figures.seconds_per_fill = seconds / fills;
    if (instructions >= 0) {
        figures.instructions_per_fill = (double)instructions / fills;
        state.counters["instr/fill"] = figures.instructions_per_fill;
    }
    state.counters["rtf"] = (double)kFrames / 44100 / figures.seconds_per_fill;
    state.SetItemsProcessed(fills);
    results[name][through_codec ? "codec" : "bare"] = figures;
}

void print_summary(void) {
    printf("\n%-26s %14s %14s %9s %10s %10s\n", "module", "codec instr", "bare instr", "overhead",
           "codec rtf", "bare rtf");
    for (auto &[name, paths] : results) {
        const Figures &codec = paths["codec"], &bare = paths["bare"];
        if (codec.seconds_per_fill <= 0 || bare.seconds_per_fill <= 0) continue;
        double overhead =
            codec.instructions_per_fill > 0 && bare.instructions_per_fill > 0
                ? 100.0 * (codec.instructions_per_fill / bare.instructions_per_fill - 1)
                : 100.0 * (codec.seconds_per_fill / bare.seconds_per_fill - 1);
        printf("%-26s %14.0f %14.0f %8.2f%% %10.0f %10.0f\n", name.c_str(),
               codec.instructions_per_fill, bare.instructions_per_fill, overhead,
               kFrames / 44100.0 / codec.seconds_per_fill,
               kFrames / 44100.0 / bare.seconds_per_fill);
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::string corpus = std::string(SONAVEL_CORPUS_DIR) + "/modules";
    std::vector<char *> rest;
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], "--corpus=", 9) == 0)
            corpus = argv[i] + 9;
        else
            rest.push_back(argv[i]);
    }
    int rest_count = (int)rest.size();
    benchmark::Initialize(&rest_count, rest.data());

    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(corpus, error))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.empty() || !host_set_ms0_root(corpus.c_str())) {
        fprintf(stderr, "mod_bench: no modules in %s\n", corpus.c_str());
        return 1;
    }
    for (const std::string &name : names) {
        if (!start_song(name)) continue;  // a format the library cannot read
        for (bool through_codec : {true, false})
            benchmark::RegisterBenchmark(((through_codec ? "codec/" : "bare/") + name).c_str(),
                                         [name, through_codec](benchmark::State &state) {
                                             mix_blocks(state, name, through_codec);
                                         })
                ->Unit(benchmark::kMillisecond);
    }
    mod_end();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    mod_end();
    print_summary();
    return 0;
}
