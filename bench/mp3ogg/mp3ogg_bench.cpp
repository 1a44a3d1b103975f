// What the MP3 and Ogg Vorbis codec paths cost per second of audio, against
// the plainest loop over the same library and against Debian's command-line
// decoders, on 3-minute tracks encoded here from a generated signal.
//
// Each benchmark decodes the whole track once per iteration; the counter
// "cpu_per_audio_s" is the time one second of audio costs. At the end the
// ratios to the bare library loop are printed.
#include <benchmark/benchmark.h>
#include <mad.h>
#include <stdio.h>
#include <tremor/ivorbisfile.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "codecs/mp3/mp3_entry.h"
#include "codecs/mp3/mp3_scale.h"
#include "codecs/ogg/ogg_entry.h"
#include "host/services/host_io.h"
#include "platform/audio.h"
#include "support/fixtures.h"

namespace {

constexpr double kTrackSeconds = 180;

struct Tracks {
    bool ready = false;
    std::string folder, mp3, ogg;
};

// Encoded once and kept in the build folder for later runs.
const Tracks &tracks() {
    static Tracks made = [] {
        Tracks t;
        t.folder = fixtures::work_dir(SONAVEL_BINARY_DIR, "bench/mp3ogg-tracks");
        t.mp3 = t.folder + "/three minutes.mp3";
        t.ogg = t.folder + "/three minutes.ogg";
        std::string wav = t.folder + "/three minutes.wav";
        bool have = fixtures::run("test -s " + fixtures::quote(t.mp3) + " && test -s " +
                                  fixtures::quote(t.ogg));
        if (!have) {
            have = fixtures::write_wav(wav, 44100, 2, fixtures::tones(44100, 2, kTrackSeconds)) &&
                   fixtures::run("lame --quiet -b 128 " + fixtures::quote(wav) + " " +
                                 fixtures::quote(t.mp3)) &&
                   fixtures::run("oggenc -Q -q 4 -o " + fixtures::quote(t.ogg) + " " +
                                 fixtures::quote(wav));
        }
        t.ready = have;
        return t;
    }();
    return made;
}

std::string file_name(const std::string &path) {
    return path.substr(path.rfind('/') + 1);
}

// The codec as the player drives it: init, load, play, then the channel-0
// fill callback block after block until at_end. stop and end (whose
// statistics line waits half a second) are not timed.
void run_codec(benchmark::State &state, CodecFiller filler, const std::string &path) {
    if (!tracks().ready) return state.SkipWithError("lame/oggenc could not make the tracks");
    PlayerCodec codec{};
    filler(&codec);
    host_set_ms0_root(tracks().folder.c_str());
    std::string stick_path = "ms0:/" + file_name(path);
    static int16_t block[AUDIO_BLOCK_FRAMES * 2];
    long frames = 0;
    for (auto _ : state) {
        codec.init(0);
        if (codec.load(stick_path.c_str()) == 0) return state.SkipWithError("load failed");
        codec.play();
        AudioFillCallback fill = audio_get_channel_callback(0);
        while (codec.at_end() != 1) {
            fill(block, AUDIO_BLOCK_FRAMES);
            frames += AUDIO_BLOCK_FRAMES;
        }
        benchmark::DoNotOptimize(block);
        state.PauseTiming();
        codec.stop();
        codec.end();
        state.ResumeTiming();
    }
    state.counters["cpu_per_audio_s"] = benchmark::Counter(
        (double)frames / 44100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// libmad's plainest loop over the file in memory: decode, synthesise and
// scale every frame into a block.
void run_bare_libmad(benchmark::State &state) {
    if (!tracks().ready) return state.SkipWithError("lame could not make the track");
    static int16_t out[1152 * 2];
    long frames = 0;
    for (auto _ : state) {
        std::vector<unsigned char> data = fixtures::read_bytes(tracks().mp3);
        data.resize(data.size() + MAD_BUFFER_GUARD);
        struct mad_stream stream;
        struct mad_frame frame;
        struct mad_synth synth;
        mad_stream_init(&stream);
        mad_frame_init(&frame);
        mad_synth_init(&synth);
        mad_stream_buffer(&stream, data.data(), data.size());
        for (;;) {
            if (mad_frame_decode(&frame, &stream) != 0) {
                if (MAD_RECOVERABLE(stream.error)) continue;
                break;
            }
            mad_synth_frame(&synth, &frame);
            const mad_fixed_t *left = synth.pcm.samples[0];
            const mad_fixed_t *right = synth.pcm.channels == 2 ? synth.pcm.samples[1] : left;
            for (unsigned i = 0; i < synth.pcm.length; i++) {
                out[2 * i] = mp3_scale_sample(left[i]);
                out[2 * i + 1] = mp3_scale_sample(right[i]);
            }
            frames += synth.pcm.length;
            benchmark::DoNotOptimize(out);
        }
        mad_frame_finish(&frame);
        mad_stream_finish(&stream);
    }
    state.counters["cpu_per_audio_s"] = benchmark::Counter(
        (double)frames / 44100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Tremor's plainest loop: open over stdio, read 16-bit samples until the end.
void run_bare_tremor(benchmark::State &state) {
    if (!tracks().ready) return state.SkipWithError("oggenc could not make the track");
    static char out[4096];
    long frames = 0;
    for (auto _ : state) {
        FILE *file = fopen(tracks().ogg.c_str(), "rb");
        OggVorbis_File vf;
        if (file == nullptr || ov_open(file, &vf, nullptr, 0) < 0)
            return state.SkipWithError("open failed");
        int section = 0;
        long got;
        while ((got = ov_read(&vf, out, sizeof out, &section)) != 0) {
            if (got > 0) frames += got / 4;
            benchmark::DoNotOptimize(out);
        }
        ov_clear(&vf);  // closes the file
    }
    state.counters["cpu_per_audio_s"] = benchmark::Counter(
        (double)frames / 44100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A command-line decoder writing to nothing; timed on the wall clock since
// the work happens in the child process.
void run_command(benchmark::State &state, const std::string &command) {
    if (!tracks().ready) return state.SkipWithError("the tracks could not be made");
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!fixtures::run(command)) return state.SkipWithError(("failed: " + command).c_str());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(kTrackSeconds * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The Ogg track followed by 64 MB of zero bytes (a sparse file, as a
// preallocated one): what opening it and playing its first second costs.
void BM_OggZeroPaddedOpen(benchmark::State &state) {
    if (!tracks().ready) return state.SkipWithError("oggenc could not make the track");
    std::string padded = tracks().folder + "/zero padded.ogg";
    if (!fixtures::run("cp " + fixtures::quote(tracks().ogg) + " " + fixtures::quote(padded) +
                       " && truncate -s +64M " + fixtures::quote(padded)))
        return state.SkipWithError("could not make the padded file");
    PlayerCodec codec{};
    fill_ogg_codec(&codec);
    host_set_ms0_root(tracks().folder.c_str());
    static int16_t block[AUDIO_BLOCK_FRAMES * 2];
    for (auto _ : state) {
        codec.init(0);
        if (codec.load("ms0:/zero padded.ogg") == 0) return state.SkipWithError("load failed");
        codec.play();
        AudioFillCallback fill = audio_get_channel_callback(0);
        for (int b = 0; b < 44; b++) fill(block, AUDIO_BLOCK_FRAMES);
        benchmark::DoNotOptimize(block);
        codec.stop();
        codec.end();
    }
}

void BM_Mp3CodecPath(benchmark::State &state) {
    run_codec(state, fill_mp3_codec, tracks().mp3);
}
void BM_Mp3BareLibmad(benchmark::State &state) {
    run_bare_libmad(state);
}
void BM_Mp3Mpg123(benchmark::State &state) {
    run_command(state, "mpg123 -q -s " + fixtures::quote(tracks().mp3) + " > /dev/null");
}
void BM_OggCodecPath(benchmark::State &state) {
    run_codec(state, fill_ogg_codec, tracks().ogg);
}
void BM_OggBareTremor(benchmark::State &state) {
    run_bare_tremor(state);
}
void BM_OggOggdec(benchmark::State &state) {
    run_command(state, "oggdec -Q -o /dev/null " + fixtures::quote(tracks().ogg));
}

// A whole track per iteration; the median of seven runs evens out a shared machine.
#define MP3OGG_BENCHMARK(function, clock) \
    BENCHMARK(function)                   \
        ->Unit(benchmark::kMillisecond)   \
        ->clock()                         \
        ->Repetitions(7)                  \
        ->ReportAggregatesOnly(true)
MP3OGG_BENCHMARK(BM_Mp3CodecPath, UseRealTime);
MP3OGG_BENCHMARK(BM_Mp3BareLibmad, UseRealTime);
MP3OGG_BENCHMARK(BM_Mp3Mpg123, UseManualTime);
MP3OGG_BENCHMARK(BM_OggCodecPath, UseRealTime);
MP3OGG_BENCHMARK(BM_OggBareTremor, UseRealTime);
MP3OGG_BENCHMARK(BM_OggOggdec, UseManualTime);
BENCHMARK(BM_OggZeroPaddedOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's time per second of audio for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // The median of repeated runs when there are repetitions, else the run.
        for (const Run &run : runs) {
            auto counter = run.counters.find("cpu_per_audio_s");
            if (run.error_occurred || counter == run.counters.end()) continue;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || run.run_type == Run::RT_Iteration)
                per_second[run.run_name.function_name] = counter->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> per_second;
};

void print_ratio(const RatioReporter &reporter, const char *what, const char *name,
                 const char *base) {
    auto a = reporter.per_second.find(name), b = reporter.per_second.find(base);
    if (a == reporter.per_second.end() || b == reporter.per_second.end() || b->second <= 0) return;
    printf("  %-34s %6.3f  (%.2f ms vs %.2f ms per audio second)\n", what, a->second / b->second,
           a->second * 1000, b->second * 1000);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nRatios of the time per second of audio:\n");
    print_ratio(reporter, "MP3 codec path / bare libmad", "BM_Mp3CodecPath", "BM_Mp3BareLibmad");
    print_ratio(reporter, "mpg123 / bare libmad", "BM_Mp3Mpg123", "BM_Mp3BareLibmad");
    print_ratio(reporter, "MP3 codec path / mpg123", "BM_Mp3CodecPath", "BM_Mp3Mpg123");
    print_ratio(reporter, "Ogg codec path / bare Tremor", "BM_OggCodecPath", "BM_OggBareTremor");
    print_ratio(reporter, "oggdec / bare Tremor", "BM_OggOggdec", "BM_OggBareTremor");
    print_ratio(reporter, "Ogg codec path / oggdec", "BM_OggCodecPath", "BM_OggOggdec");
    benchmark::Shutdown();
    return 0;
}
