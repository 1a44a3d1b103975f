// Writes the chip's worst-case YM5 file (see ym_stress.h).
//   ym_stress OUT.ym [SECONDS [TONE NOISE ENVELOPE]]   (periods, default 1 1 1)
#include <stdio.h>
#include <stdlib.h>

#include "ym_stress.h"

int main(int argc, char **argv) {
    // The three periods come together or not at all, so four or five arguments are refused.
    if (argc != 2 && argc != 3 && argc != 6) {
        fprintf(stderr, "usage: ym_stress OUT.ym [SECONDS [TONE NOISE ENVELOPE]]\n");
        return 2;
    }
    long seconds = argc >= 3 ? atol(argv[2]) : 60;
    long tone = argc == 6 ? atol(argv[3]) : 1;
    long noise = argc == 6 ? atol(argv[4]) : 1;
    long envelope = argc == 6 ? atol(argv[5]) : 1;
    // The period limits are the registers' widths (12, 5 and 16 bits), so the masks in
    // ym_stress_song drop nothing.
    if (seconds < 1 || seconds > 3600 || tone < 0 || tone > 4095 || noise < 0 || noise > 31 ||
        envelope < 0 || envelope > 65535) {
        fprintf(stderr,
                "ym_stress: SECONDS 1..3600, TONE 0..4095, NOISE 0..31, ENVELOPE 0..65535\n");
        return 2;
    }
    // 50 frames a second is YmWriterSong's default rate: 60 seconds make 3000 frames.
    std::vector<uint8_t> bytes =
        ym_stress_song(uint32_t(seconds * 50), uint32_t(tone), uint32_t(noise), uint32_t(envelope));
    FILE *f = fopen(argv[1], "wb");
    // A failed open skips the write, and perror runs before fclose can change errno.
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        perror(argv[1]);
        if (f) fclose(f);
        return 1;
    }
    return fclose(f) == 0 ? 0 : 1;
}
