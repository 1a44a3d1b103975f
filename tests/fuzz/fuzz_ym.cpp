// Fuzz target: the YM library's loader over the bytes in memory (plain files
// and LHA archives alike), then a few seconds of computing: once to the end
// or for a second and a half with looping off, once as long with looping on.
#include <string.h>

#include "platform/audio.h"
#include "support/codec_driver.h"
#include "tests/fuzz/fuzz_target.h"
#include "ym/ym_music.h"

static const uint32_t ym_fuzz_rate = 44100;
static const size_t ym_fuzz_block = 1024;
static const int ym_fuzz_blocks_each_pass = 65;  // about 1.5 s

// The one music object, created on the fuzzing thread at the first input and
// reloaded by every input after it, as the codec does from track to track.
static YmMusic *ym_fuzz_music = nullptr;

static void ym_fuzz_pass(bool loop) {
    static int16_t block[ym_fuzz_block];
    ym_music_stop(ym_fuzz_music);
    ym_music_set_loop_mode(ym_fuzz_music, loop);
    ym_music_play(ym_fuzz_music);
    for (int i = 0; i < ym_fuzz_blocks_each_pass; i++) {
        bool more = ym_music_compute(ym_fuzz_music, block, ym_fuzz_block);
        (void)ym_music_position_ms(ym_fuzz_music);
        if (!more) break;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (ym_fuzz_music == nullptr) ym_fuzz_music = ym_music_create(ym_fuzz_rate);
    if (ym_fuzz_music == nullptr) return 0;
    bool loaded = ym_music_load_memory(ym_fuzz_music, data, size, "ms0:/PSP/MUSIC/fuzz.ym");
    YmMusicInfo info;
    ym_music_get_info(ym_fuzz_music, &info);
    // The texts must be readable whatever was loaded.
    volatile size_t text_length = strlen(info.song_name) + strlen(info.song_author) +
                                  strlen(info.song_comment) + strlen(info.song_type) +
                                  strlen(info.song_player);
    (void)text_length;
    if (loaded) {
        fixtures::on_console_stack(AUDIO_THREAD_STACK, [] {
            ym_fuzz_pass(false);
            ym_fuzz_pass(true);
        });
    }
    return 0;
}
