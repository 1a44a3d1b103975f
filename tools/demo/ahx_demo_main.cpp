// Writes the demo AHX song: ahx_demo_song OUT.ahx
#include <stdio.h>

#include <vector>

#include "tools/ahx/ahx_demo_song.h"

// Builds the whole song in memory before the output is opened, then exits with 0 on success, 1
// when opening, writing or closing fails, and 2 on wrong usage.
int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: ahx_demo_song OUT.ahx\n");
        return 2;
    }
    std::vector<uint8_t> bytes = ahx_demo_song().bytes();
    FILE *out = fopen(argv[1], "wb");
    if (out == nullptr || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        perror(argv[1]);
        if (out != nullptr) fclose(out);
        return 1;
    }
    return fclose(out) == 0 ? 0 : 1;
}
