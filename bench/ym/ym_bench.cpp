// The YM codec's cost per 1024-frame fill, chip emulation and band-limiting
// included: every file of the corpus's YM folder, three songs written here that
// keep every effect running (SID voice, digidrum, sinus SID, sync buzzer), and
// the chip's worst case (tools/ym/ym_stress.h).
//
//   ym_bench [--corpus=DIR] [google benchmark flags]
//       real-time factor and time per fill, per song
//   ym_bench --fills=N --song=K [--corpus=DIR]
//       just N fills of song K, for counting instructions under callgrind:
//       valgrind --tool=callgrind --toggle-collect='ym_fill*' ym_bench --fills=500 --song=K
//       (bench/ym/callgrind.sh does this for every song)
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/ym/ym_entry.h"
#include "host/services/host_io.h"
#include "platform/audio.h"
#include "ym_stress.h"
#include "ym_writer.h"

namespace {

std::string scratch_folder() {
    return std::string(SONAVEL_BINARY_DIR) + "/bench/ym_songs";
}

// Effect types of YM6 slots, and the timer each runs at here: rates as the
// effects use them in real files (SID at twice an 880 Hz note, sinus SID at
// eight times 440 Hz, sync buzzer at a 220 Hz note, digidrum at 6 kHz).
enum { SID = 0, DRUM = 1, SINUS_SID = 2, BUZZER = 3 };
const struct {
    uint8_t predivisor_code, count;
} kTimers[4] = {{2, 140}, {1, 102}, {1, 175}, {4, 223}};

// A busy song: three tones, noise hats and an envelope voice, and the given
// effects in every frame (YM5: SID on A, digidrum on C; YM6: the two slots as
// asked).
std::vector<uint8_t> effect_song(const char *id, int slot1_type, int slot2_type) {
    YmWriterSong w;
    w.id = id;
    w.extra_attributes = 0x4;
    std::vector<uint8_t> drum;
    for (int i = 0; i < 2000; i++) drum.push_back(uint8_t((i * 7) & 15));
    w.drums = {drum};
    for (int f = 0; f < 3000; f++) {
        YmFrame r = ym_frame_silent();
        ym_frame_set_tone(&r, 0, 180 + f % 40);
        ym_frame_set_tone(&r, 1, 90 + f % 23);
        ym_frame_set_tone(&r, 2, 400);
        r[6] = 3;
        r[7] = (f % 8 < 2) ? 0x18 : 0x38;  // tones on; noise hats on C in 2 of 8 frames
        r[8] = 15;
        r[9] = 0x10;
        r[10] = 0;
        r[11] = 30;
        r[13] = (f % 10 == 0) ? 0x0E : 0xFF;
        // Slot 1 on voice A, slot 2 on voice C.
        r[1] |= uint8_t((slot1_type << 6) | (1 << 4));
        r[6] |= uint8_t(kTimers[slot1_type].predivisor_code << 5);
        r[14] = kTimers[slot1_type].count;
        r[3] |= uint8_t((slot2_type << 6) | (3 << 4));
        r[8] |= uint8_t(kTimers[slot2_type].predivisor_code << 5);
        r[15] = kTimers[slot2_type].count;
        if (slot2_type == BUZZER) r[10] = 0x1E;  // envelope mode, shape 14
        w.frames.push_back(r);
    }
    return ym_writer_build(w);
}

struct Song {
    std::string name;  // file in its folder
    std::string folder;
};

std::vector<Song> songs(const std::string &corpus) {
    std::vector<Song> list;
    std::vector<std::string> names;
    if (DIR *dir = opendir(corpus.c_str())) {
        while (struct dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 3 && strcasecmp(name.c_str() + name.size() - 3, ".ym") == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) list.push_back({name, corpus});
    std::string scratch = scratch_folder();
    mkdir((std::string(SONAVEL_BINARY_DIR) + "/bench").c_str(), 0755);
    mkdir(scratch.c_str(), 0755);
    struct Made {
        const char *name;
        std::vector<uint8_t> bytes;
    } made[] = {
        {"effects-ym5-sid-drum.ym", effect_song("YM5!", SID, DRUM)},
        {"effects-ym6-sid-drum.ym", effect_song("YM6!", SID, DRUM)},
        {"effects-ym6-sinus-buzzer.ym", effect_song("YM6!", SINUS_SID, BUZZER)},
        {"stress-8mhz-every-generator-period-1.ym", ym_stress_song(3000)},
        {"stress-8mhz-every-generator-stepped.ym", ym_stress_song(3000, 23, 12, 23)},
    };
    for (const Made &m : made) {
        FILE *f = fopen((scratch + "/" + m.name).c_str(), "wb");
        if (f == nullptr) continue;
        fwrite(m.bytes.data(), 1, m.bytes.size(), f);
        fclose(f);
        list.push_back({m.name, scratch});
    }
    return list;
}

PlayerCodec codec;

bool start(const Song &song) {
    if (!host_set_ms0_root(song.folder.c_str())) return false;
    codec.init(0);
    if (!codec.load(("ms0:/" + song.name).c_str())) return false;
    codec.play();
    return true;
}

void fill_once(int16_t *frames) {
    audio_get_channel_callback(0)(frames, AUDIO_BLOCK_FRAMES);
}

void bench_song(benchmark::State &state, Song song) {
    if (!start(song)) {
        state.SkipWithError("cannot load");
        return;
    }
    static int16_t frames[AUDIO_BLOCK_FRAMES * 2];
    long fills = 0;
    for (auto _ : state) {
        fill_once(frames);
        benchmark::DoNotOptimize(frames);
        if (++fills % 2000 == 0 || codec.at_end() == 1) {  // measure music, not silence
            codec.end();
            start(song);
        }
    }
    codec.end();
    state.counters["rtf"] = benchmark::Counter(double(AUDIO_BLOCK_FRAMES) / AUDIO_SAMPLE_RATE,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char **argv) {
    std::string corpus = std::string(SONAVEL_CORPUS_DIR) + "/ym";
    long fills = 0;
    int song_index = -1;
    std::vector<char *> rest = {argv[0]};
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--corpus=", 9) == 0)
            corpus = argv[i] + 9;
        else if (strncmp(argv[i], "--fills=", 8) == 0)
            fills = atol(argv[i] + 8);
        else if (strncmp(argv[i], "--song=", 7) == 0)
            song_index = atoi(argv[i] + 7);
        else
            rest.push_back(argv[i]);
    }
    fill_ym_codec(&codec);
    std::vector<Song> list = songs(corpus);
    if (fills > 0) {
        if (song_index < 0 || song_index >= int(list.size())) {
            fprintf(stderr, "ym_bench: --song must be 0..%d\n", int(list.size()) - 1);
            return 2;
        }
        if (!start(list[song_index])) return 1;
        static int16_t frames[AUDIO_BLOCK_FRAMES * 2];
        for (long i = 0; i < fills; i++) {
            fill_once(frames);
            if (codec.at_end() == 1) {
                codec.end();
                start(list[song_index]);
            }
        }
        codec.end();
        printf("%s: %ld fills\n", list[song_index].name.c_str(), fills);
        return 0;
    }
    for (const Song &song : list)
        benchmark::RegisterBenchmark(("ym_fill/" + song.name).c_str(), bench_song, song);
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
