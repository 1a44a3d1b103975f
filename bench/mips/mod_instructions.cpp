// Driver for counting the module codec's instructions against the library's
// bare mixer (bench/mips/mod_overhead.sh runs it under callgrind and qemu-mipsel):
//   mod_instructions codec|bare FILE BLOCKS
// loads FILE as the codec does (same configuration, same driver), then mixes
// BLOCKS blocks of 1024 frames either through channel 0's fill callback (the
// codec's path) or by calling the mixer's VC_WriteBytes into a buffer of the
// mixer's own frames, as a bare libmikmod loop in the same mode would.
#include <mikmod.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "codecs/mod/mod_codec.h"
#include "host/services/host_io.h"
#include "platform/audio.h"

int main(int argc, char **argv) {
    if (argc != 4 || (strcmp(argv[1], "codec") != 0 && strcmp(argv[1], "bare") != 0)) {
        fprintf(stderr, "usage: mod_instructions codec|bare FILE BLOCKS\n");
        return 2;
    }
    bool through_codec = strcmp(argv[1], "codec") == 0;
    std::string path(argv[2]);
    long blocks = atol(argv[3]);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!host_set_ms0_root(folder.c_str())) return 1;
    mod_init(0);
    if (mod_load(("ms0:/" + name).c_str()) != 1) {
        fprintf(stderr, "%s: does not load\n", argv[2]);
        return 1;
    }
    mod_play();
    // Room for the mixer's own frames: two floats each in floating-point mode.
    static float block[1024 * 2];
    ULONG mixer_bytes = 1024ul * ((md_mode & DMODE_FLOAT) ? 8 : 4);
    AudioFillCallback fill = audio_get_channel_callback(0);
    for (long i = 0; i < blocks; i++) {
        if (through_codec)
            fill(block, 1024);
        else
            VC_WriteBytes((SBYTE *)block, mixer_bytes);
    }
    mod_end();
    return 0;
}
