// Fuzz target: the input as a .mp3 file through the MP3 codec (libmad):
// load, then a capped number of fill blocks.
#include "tests/fuzz/fuzz_codec_play.h"
#include "tests/fuzz/fuzz_target.h"

static const int mp3_fuzz_blocks = 40;  // of 1024 frames

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_play_codec_file("fuzz.mp3", data, size, mp3_fuzz_blocks);
    return 0;
}
