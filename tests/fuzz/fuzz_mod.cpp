// Fuzz target: the input as a .mod file through the module codec (libmikmod and its output driver):
// load, then a capped number of fill blocks.
#include "tests/fuzz/fuzz_codec_play.h"
#include "tests/fuzz/fuzz_target.h"

static const int mod_fuzz_blocks = 100;  // of 1024 frames

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_play_codec_file("fuzz.mod", data, size, mod_fuzz_blocks);
    return 0;
}
