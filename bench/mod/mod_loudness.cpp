// How loud the module codec plays and how often it clips, against the bare
// library with its reverberation off, over every module of a folder.
//
// For each module: the codec as the player runs it (its configuration, its
// driver's fill callback), and the library alone at its defaults (full
// volume, no reverberation, 16-bit output straight from its mixer). Printed
// per module: clipped samples (at the 16-bit limits) and the level (RMS, in
// dB below full scale); then the totals and medians.
//
//   mod_loudness [--corpus=DIR] [--seconds=S] [--reverb=N] [--volume=V]
//
// --reverb and --volume replace the codec's own reverberation strength and
// library volume, for trying other settings.
#include <math.h>
#include <mikmod.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/mod/mod_codec.h"
#include "host/services/host_io.h"
#include "platform/audio.h"

namespace {

constexpr int kFrames = 1024;

struct Loudness {
    bool loaded = false;
    long clipped = 0;
    double level_db = -INFINITY;
    long blocks = 0;
};

struct Overrides {
    int reverb = -1;
    int volume = -1;
};

void measure_block(const int16_t *block, long *clipped, double *energy) {
    for (int i = 0; i < kFrames * 2; i++) {
        int s = block[i];
        if (s >= 32767 || s <= -32767) (*clipped)++;
        *energy += (double)s * s;
    }
}

Loudness finish(long clipped, double energy, long blocks) {
    Loudness result;
    result.loaded = true;
    result.clipped = clipped;
    result.blocks = blocks;
    double rms = sqrt(energy / ((double)blocks * kFrames * 2));
    result.level_db = rms > 0 ? 20 * log10(rms / 32768) : -INFINITY;
    return result;
}

// The codec's path: its settings, its driver's fill, until the song ends.
Loudness through_codec(const std::string &name, long max_blocks, const Overrides &overrides) {
    mod_end();
    if (mod_init(0) != 0) return {};
    UBYTE reverb = md_reverb, volume = md_volume;
    if (overrides.reverb >= 0) md_reverb = (UBYTE)overrides.reverb;
    if (overrides.volume >= 0) md_volume = (UBYTE)overrides.volume;
    std::string path = "ms0:/" + name;
    Loudness result;
    if (mod_load(path.c_str()) == 1) {
        mod_play();
        AudioFillCallback fill = audio_get_channel_callback(0);
        static int16_t block[kFrames * 2];
        long clipped = 0, blocks = 0;
        double energy = 0;
        for (; blocks < max_blocks && mod_at_end() != 1; blocks++) {
            fill(block, kFrames);
            measure_block(block, &clipped, &energy);
        }
        result = finish(clipped, energy, blocks);
    }
    mod_end();
    md_reverb = reverb;
    md_volume = volume;
    return result;
}

// The library at its defaults, without reverberation: its mixer's own
// 16-bit output, past whatever the codec's driver does with it.
Loudness bare_library(const std::string &name, long max_blocks) {
    mod_end();
    UWORD mode = md_mode;
    UBYTE reverb = md_reverb, volume = md_volume, music = md_musicvolume;
    md_mode = DMODE_16BITS | DMODE_STEREO | DMODE_SOFT_MUSIC | DMODE_SOFT_SNDFX | DMODE_SURROUND;
    md_reverb = 0;
    md_volume = 128;
    md_musicvolume = 128;
    Loudness result;
    if (mod_init(0) == 0) {
        std::string path = "ms0:/" + name;
        if (mod_load(path.c_str()) == 1) {
            static int16_t block[kFrames * 2];
            long clipped = 0, blocks = 0;
            double energy = 0;
            for (; blocks < max_blocks && Player_Active(); blocks++) {
                VC_WriteBytes((SBYTE *)block, kFrames * 4);
                measure_block(block, &clipped, &energy);
            }
            result = finish(clipped, energy, blocks);
        }
    }
    mod_end();
    md_mode = mode;
    md_reverb = reverb;
    md_volume = volume;
    md_musicvolume = music;
    return result;
}

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string corpus = std::string(SONAVEL_CORPUS_DIR) + "/modules";
    double seconds = 300;
    Overrides overrides;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--corpus=", 9) == 0)
            corpus = argv[i] + 9;
        else if (strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = atof(argv[i] + 10);
        else if (strncmp(argv[i], "--reverb=", 9) == 0)
            overrides.reverb = atoi(argv[i] + 9);
        else if (strncmp(argv[i], "--volume=", 9) == 0)
            overrides.volume = atoi(argv[i] + 9);
        else {
            fprintf(stderr,
                    "usage: mod_loudness [--corpus=DIR] [--seconds=S] [--reverb=N] [--volume=V]\n");
            return 2;
        }
    }
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(corpus, error))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.empty() || !host_set_ms0_root(corpus.c_str())) {
        fprintf(stderr, "mod_loudness: no modules in %s\n", corpus.c_str());
        return 1;
    }
    long max_blocks = (long)(seconds * 44100 / kFrames);
    long codec_clipped = 0, bare_clipped = 0;
    std::vector<double> codec_levels, bare_levels, differences;
    printf("%-28s %12s %10s %12s %10s %8s\n", "module", "codec clip", "codec dB", "bare clip",
           "bare dB", "diff dB");
    for (const std::string &name : names) {
        Loudness codec = through_codec(name, max_blocks, overrides);
        Loudness bare = bare_library(name, max_blocks);
        if (!codec.loaded || !bare.loaded) {
            printf("%-28s %12s\n", name.c_str(), "(not loaded)");
            continue;
        }
        printf("%-28s %12ld %10.2f %12ld %10.2f %8.2f\n", name.c_str(), codec.clipped,
               codec.level_db, bare.clipped, bare.level_db, codec.level_db - bare.level_db);
        codec_clipped += codec.clipped;
        bare_clipped += bare.clipped;
        codec_levels.push_back(codec.level_db);
        bare_levels.push_back(bare.level_db);
        differences.push_back(codec.level_db - bare.level_db);
    }
    printf("\n%-28s %12ld %10.2f %12ld %10.2f %8.2f\n", "total clipped / median level",
           codec_clipped, median(codec_levels), bare_clipped, median(bare_levels),
           median(differences));
    return 0;
}
