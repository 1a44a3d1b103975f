// fuzz_ym_seeds OUT_DIR [FILE...]: writes seeds for the YM fuzzer into OUT_DIR.
// Each packed FILE is written unpacked (mutations of an archive mostly fail
// its CRC, so the readers are reached through plain seeds), and one short
// song of each variant the writer knows is added, small enough to mutate fast.
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/ym/ym_writer.h"
#include "ym/ym_lha.h"

static bool seeds_read(const char *path, std::vector<uint8_t> *bytes) {
    FILE *file = fopen(path, "rb");
    if (file == nullptr) return false;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    fclose(file);
    return true;
}

static bool seeds_write(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

// Eight frames of a tone on voice A with a few effect bits set on YM5!/YM6!.
static YmWriterSong seeds_song(const char *id) {
    YmWriterSong song;
    song.id = id;
    song.loop_frame = 2;
    song.drums.push_back({0, 4, 8, 12, 15, 12, 8, 4});
    for (int f = 0; f < 8; f++) {
        YmFrame r = ym_frame_silent();
        ym_frame_set_tone(&r, 0, 200 + 10 * f);
        r[7] = 0x38;
        r[8] = 12;
        r[11] = 0x40;
        r[13] = f == 0 ? 0x0A : 0xFF;
        if (f >= 4) {
            r[1] |= (1 << 4);  // effect slot 1 on voice A
            r[6] |= (1 << 5);
            r[14] = 40;
            r[3] |= (1 << 6) | (3 << 4);  // slot 2: digidrum on voice C
            r[8] |= (1 << 5);
            r[15] = 100;
        }
        song.frames.push_back(r);
    }
    return song;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: fuzz_ym_seeds OUT_DIR [FILE...]\n");
        return 2;
    }
    std::string out = argv[1];
    int written = 0, failed = 0;
    auto put = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
        if (seeds_write(out + "/" + name, bytes))
            written++;
        else
            failed++;
    };
    for (int i = 2; i < argc; i++) {
        std::vector<uint8_t> bytes;
        YmVector<uint8_t> unpacked;
        if (!seeds_read(argv[i], &bytes)) {
            failed++;
            continue;
        }
        if (ym_lha_unpack(bytes.data(), bytes.size(), &unpacked) != YM_LHA_UNPACKED) continue;
        std::vector<uint8_t> member(unpacked.begin(), unpacked.end());
        std::string name = argv[i];
        size_t slash = name.rfind('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        put("unpacked-" + name, member);
    }
    for (const char *id : {"YM2!", "YM3!", "YM3b", "YM5!", "YM6!"}) {
        YmWriterSong song = seeds_song(id);
        put(std::string("writer-") + id, ym_writer_build(song));
    }
    YmWriterSong packed = seeds_song("YM5!");
    put("writer-packed-lh0", ym_writer_pack(ym_writer_build(packed), "song.ym"));
    std::vector<int8_t> wave;
    for (int i = 0; i < 64; i++) wave.push_back(int8_t(i * 4 - 128));
    put("writer-MIX1", ym_writer_build_mix(wave, {{0, 64, 2, 8000}, {16, 32, 1, 11025}}, "Mix"));
    std::vector<std::vector<YmWriterTrackerCell>> cells(4, {{0, 100, 8000}, {0xFF, 0, 0}});
    cells[2][1] = {1, 64, 16000};
    put("writer-YMT1", ym_writer_build_tracker({wave, std::vector<int8_t>(32, 50)}, cells));
    printf("fuzz_ym_seeds: %d seeds written to %s\n", written, out.c_str());
    return failed == 0 ? 0 : 1;
}
