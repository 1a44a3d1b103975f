// sonavel_modgen: writes the demo module, or a fixture module for tests.
//   sonavel_modgen demo OUT.mod
//   sonavel_modgen fixture OUT.mod [POSITIONS ROWS SPEED SAMPLES]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/mod/mod_writer.h"

static int modgen_usage(void) {
    fprintf(stderr,
            "usage: sonavel_modgen demo OUT.mod\n"
            "       sonavel_modgen fixture OUT.mod [POSITIONS ROWS SPEED SAMPLES]\n");
    return 2;
}

int main(int argc, char **argv) {
    if (argc < 3) return modgen_usage();
    ModgenSong song;
    if (strcmp(argv[1], "demo") == 0 && argc == 3) {
        song = modgen_demo_song();
    } else if (strcmp(argv[1], "fixture") == 0 && (argc == 3 || argc == 7)) {
        int values[4] = {2, 4, 2, 1};
        for (int i = 0; argc == 7 && i < 4; i++) values[i] = atoi(argv[3 + i]);
        song = modgen_fixture_song(values[0], values[1], values[2], values[3]);
    } else {
        return modgen_usage();
    }
    if (!modgen_write(argv[2], song)) {
        fprintf(stderr, "sonavel_modgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
