// Fuzz target: the AHX song parser over the bytes in memory, then a few
// seconds of the main song and a moment of each of the first subsongs for
// every song it accepts.
#include <stdlib.h>
#include <string.h>

#include "ahx/ahx_entry.h"
#include "ahx/ahx_mixer.h"
#include "ahx/ahx_player.h"
#include "ahx/ahx_song.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "shell/codec_registry.h"
#include "support/codec_driver.h"
#include "tests/fuzz/fuzz_target.h"

// About three seconds of the main song (blocks of 1466 samples at 44.1 kHz),
// and the start of up to three subsongs.
static const int ahx_fuzz_song_blocks = 90;
static const int ahx_fuzz_subsongs = 3;
static const int ahx_fuzz_subsong_blocks = 10;

// Set once on the fuzzing thread: the wave bank and the console are ready.
static bool ahx_fuzz_prepared = false;

static void ahx_fuzz_prepare(void) {
    if (ahx_fuzz_prepared) return;
    ahx_fuzz_prepared = true;
    console_init();
    PlayerCodec record;
    fill_ahx_codec(&record);
    record.init(0);  // builds the wave bank once, as the first track does
}

static void ahx_fuzz_render(int subsong, int blocks) {
    static int16_t block[AHX_MIX_BLOCK];
    ahx_player.song_ended.store(false);
    if (ahx_start_subsong(subsong) != 1) return;
    for (int i = 0; i < blocks; i++) ahx_render_block(block);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ahx_fuzz_prepare();
    if (size > AHX_FILE_LIMIT) return 0;  // the loader refuses these unread
    console_clear();
    // The load runs on the main thread's stack, the render on the audio thread's.
    bool parsed = false;
    fixtures::on_console_stack(HOST_MAIN_THREAD_STACK,
                               [&] { parsed = ahx_parse_song(data, static_cast<int>(size)); });
    if (parsed) {
        fixtures::on_console_stack(AUDIO_THREAD_STACK, [] {
            ahx_fuzz_render(0, ahx_fuzz_song_blocks);
            for (int s = 1; s <= ahx_song.subsong_count && s <= ahx_fuzz_subsongs; s++)
                ahx_fuzz_render(s, ahx_fuzz_subsong_blocks);
        });
    }
    ahx_release_song();
    return 0;
}
