/*
 * Finds which benchmark songs exist on disk and makes one of them the current song. The list keeps
 * the table's order and leaves out files that cannot be opened, so a partial corpus only shortens
 * it. Starting a song reads its file, parses it and then resets the shared mixer and codec state.
 */
#include "ahx_bench_songs.h"

#include <stdio.h>

#include "ahx/ahx_codec.h"
#include "ahx/ahx_mixer.h"
#include "ahx/ahx_player.h"
#include "ahx/ahx_song.h"

std::vector<std::string> ahx_bench_song_paths(const char *corpus_dir) {
    static const char *const names[] = {
        "AM-FM - raining stars.ahx",    "Alk - alk+iron maiden-that girl.ahx",
        "Apollon - first one!.ahx",     "Curt Cool - arkanoid.ahx",
        "DC Clark - stuntdriving.ahx",  "FreQvibez - Salz in der Nase (Final) (coop. Miao).ahx",
        "Hardfire - mluppy lips.ahx",   "Miao - teddy.ahx",
        "Prodigy - c=funk.ahx",         "Tecon - !ode til en kommode.ahx",
        "Buzzer - minitune.ahx",        "Isaac - bluestar2.ahx",
        "Jazz (NL) - funk off.ahx",     "JazzCat - i know.ahx",
        "Kyzer - leander gameover.ahx", "Mermaid - abrasive iii.ahx",
        "Pink - thanatos.ahx",          "Speedvicio - Chuck Rock.ahx",
        "Xeron - can-o-spam.ahx",       "ordinate - rebored.ahx",
    };
    std::vector<std::string> paths;
    for (const char *name : names) {
        std::string path = std::string(corpus_dir) + "/ahx/" + name;
        FILE *file = fopen(path.c_str(), "rb");
        if (file == nullptr) continue;
        fclose(file);
        paths.push_back(path);
    }
    return paths;
}

bool ahx_bench_start_song(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<unsigned char> bytes;
    // An int keeps EOF apart from a 0xFF data byte.
    for (int c; (c = fgetc(file)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
    fclose(file);
    size_t length = bytes.size();
    // Eight zero bytes follow the data, but the parser gets the real length: a 100-byte file gives
    // a 108-byte buffer and length 100.
    bytes.resize(length + 8, 0);
    if (!ahx_parse_song(bytes.data(), static_cast<int>(length))) return false;
    ahx_mixer.queued = 0;
    ahx_start_subsong(0);
    // Marked as playing last, once the subsong has started.
    ahx_codec.playing.store(true);
    return true;
}
