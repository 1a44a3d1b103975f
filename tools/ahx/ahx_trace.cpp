// Prints the sequencer's per-tick trace of an AHX song: tick, position and row
// at the tick's start, then each voice's out_period and out_volume after it.
// Used to find where the synthesizer parts from a reference trace.
//
//   ahx_trace SONG.ahx [TICKS]
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "ahx/ahx_player.h"
#include "ahx/ahx_song.h"
#include "ahx/ahx_tables.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: ahx_trace SONG.ahx [TICKS]\n");
        return 2;
    }
    FILE *file = fopen(argv[1], "rb");
    if (file == nullptr) {
        perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes;
    int c;
    while ((c = fgetc(file)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
    fclose(file);
    bytes.resize(bytes.size() + 8);
    long ticks = argc > 2 ? strtol(argv[2], nullptr, 10) : 350;
    if (!ahx_build_tables() || !ahx_parse_song(bytes.data(), static_cast<int>(bytes.size() - 8))) {
        fprintf(stderr, "%s: cannot be played\n", argv[1]);
        return 1;
    }
    ahx_start_subsong(0);
    for (long t = 0; t < ticks; t++) {
        printf("%ld %d %d", t, ahx_player.position, ahx_player.row);
        ahx_tick();
        for (const AhxVoice &voice : ahx_voices)
            printf(" %d %d", voice.out_period, voice.out_volume);
        printf("\n");
    }
    ahx_release_song();
    return 0;
}
