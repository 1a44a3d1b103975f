// Driver for counting instructions with callgrind (see callgrind.sh):
//   ahx_instructions tables            builds the tables once
//   ahx_instructions fill [SONG...]    plays the first minute of each song
//                                      (by default the benchmark's twenty)
// Callgrind counts only inside ahx_build_tables or ahx_fill (--toggle-collect).
#include <stdio.h>
#include <string.h>

#include "ahx/ahx_mixer.h"
#include "ahx/ahx_tables.h"
#include "ahx_bench_songs.h"

int main(int argc, char **argv) {
    if (argc < 2 || (strcmp(argv[1], "tables") != 0 && strcmp(argv[1], "fill") != 0)) {
        fprintf(stderr, "usage: ahx_instructions tables | fill [SONG.ahx...]\n");
        return 2;
    }
    if (!ahx_build_tables()) return 1;
    if (strcmp(argv[1], "tables") == 0) return 0;
    std::vector<std::string> songs(argv + 2, argv + argc);
    if (songs.empty()) songs = ahx_bench_song_paths(SONAVEL_CORPUS_DIR);
    if (songs.empty()) {
        fprintf(stderr, "no corpus songs under %s\n", SONAVEL_CORPUS_DIR);
        return 1;
    }
    static int16_t frames[2 * 1024];
    long fills = 0;
    for (const std::string &song : songs) {
        if (!ahx_bench_start_song(song)) {
            fprintf(stderr, "%s: refused\n", song.c_str());
            return 1;
        }
        for (int i = 0; i < kAhxBenchFillsPerMinute; i++, fills++) ahx_fill(frames, 1024);
    }
    printf("fills %ld\n", fills);
    return 0;
}
