// Drives the MP3 or Ogg Vorbis codec's fill over a track at a chosen rate,
// for bench/mp3ogg/callgrind.sh to count the instructions of the fill and of
// the rate conversion inside it.
//   resample_fills mp3|ogg RATE FILLS
// The 30-second tracks (stereo, the tones of the other benchmarks) are
// encoded once into the build folder. Prints "fills N".
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "codecs/mp3/mp3_entry.h"
#include "codecs/ogg/ogg_entry.h"
#include "host/services/host_io.h"
#include "platform/audio.h"
#include "shell/codec_registry.h"
#include "support/fixtures.h"

int main(int argc, char **argv) {
    if (argc != 4 || (strcmp(argv[1], "mp3") != 0 && strcmp(argv[1], "ogg") != 0)) {
        fprintf(stderr, "usage: resample_fills mp3|ogg RATE FILLS\n");
        return 2;
    }
    std::string kind = argv[1];
    int rate = atoi(argv[2]);
    long fills = atol(argv[3]);
    std::string folder = fixtures::work_dir(SONAVEL_BINARY_DIR, "bench/resample-tracks");
    std::string name = std::to_string(rate) + "." + kind;
    std::string track = folder + "/" + name, wav = folder + "/" + std::to_string(rate) + ".wav";
    if (!fixtures::run("test -s " + fixtures::quote(track))) {
        char khz[16];
        snprintf(khz, sizeof khz, "%g", rate / 1000.0);
        std::string encode =
            kind == "mp3"
                ? "lame --quiet -b 160 --resample " + std::string(khz) + " " +
                      fixtures::quote(wav) + " " + fixtures::quote(track)
                : "oggenc -Q -q 4 -o " + fixtures::quote(track) + " " + fixtures::quote(wav);
        if (!fixtures::write_wav(wav, rate, 2, fixtures::tones(rate, 2, 30)) ||
            !fixtures::run(encode)) {
            fprintf(stderr, "could not encode %s\n", track.c_str());
            return 1;
        }
    }
    PlayerCodec codec{};
    if (kind == "mp3")
        fill_mp3_codec(&codec);
    else
        fill_ogg_codec(&codec);
    host_set_ms0_root(folder.c_str());
    codec.init(0);
    if (codec.load(("ms0:/" + name).c_str()) == 0) return 1;
    codec.play();
    AudioFillCallback fill = audio_get_channel_callback(0);
    static int16_t block[AUDIO_BLOCK_FRAMES * 2];
    for (long i = 0; i < fills; i++) fill(block, AUDIO_BLOCK_FRAMES);
    codec.stop();
    printf("fills %ld\n", fills);
    return 0;
}
