// Writes the chip's step table as C++ source:
//   ym_blep_table OUT.cpp   (the shipped ym/ym_blep_steps.cpp)
#include <stdio.h>

#include "ym_blep_design.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: ym_blep_table OUT.cpp\n");
        return 2;
    }
    // Static storage keeps the 256 rows of 16 taps, 8 KB in all, off the stack.
    static int16_t taps[YM_BLEP_PHASES * YM_BLEP_TAPS];
    ym_blep_design(taps);
    FILE *out = fopen(argv[1], "w");
    if (out == nullptr) {
        perror(argv[1]);
        return 1;
    }
    fprintf(out,
            "// The band-limited step table, YM_BLEP_PHASES rows of YM_BLEP_TAPS taps.\n"
            "// Written by build/tools/ym/ym_blep_table from tools/ym/ym_blep_design.cpp;\n"
            "// not to be edited by hand.\n"
            "#include \"ym/ym_blep.h\"\n\n"
            "// clang-format off\n"
            "const int16_t kYmBlepSteps[YM_BLEP_PHASES * YM_BLEP_TAPS] = {\n");
    for (int phase = 0; phase < YM_BLEP_PHASES; phase++) {
        fprintf(out, "   ");
        // Entries go out phase by phase, the order in which readers index the table: tap 7 of
        // phase 128 is entry 128 * 16 + 7 = 2055.
        for (int k = 0; k < YM_BLEP_TAPS; k++) fprintf(out, " %d,", taps[phase * YM_BLEP_TAPS + k]);
        fprintf(out, "\n");
    }
    fprintf(out, "};\n// clang-format on\n");
    // Closing flushes what stdio still holds, so a failure of that last write gives exit status 1.
    return fclose(out) == 0 ? 0 : 1;
}
