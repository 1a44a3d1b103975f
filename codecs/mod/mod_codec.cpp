// The module codec: ties libmikmod's loaders, player and mixer to the shell's
// codec interface. The sound reaches channel 0 through the output driver.
#include "codecs/mod/mod_codec.h"

#include <stdio.h>

#include "codecs/mod/mod_driver.h"
#include "codecs/mod/mod_entry.h"
#include "platform/audio.h"
#include "shell/codec.h"

static const int mod_max_voices = 255;
// The mixer's reverberation strength on the library's scale of 0 (off) to 15
// ("chaos"). At 3 a short hit's tail is about 13 dB down after 0.14 s and
// 45 dB down after one second: a light room that does not smear the beat.
static const UBYTE mod_reverb_strength = 3;
// Half the library's full volume: with the reverberation on, a loud song's
// mix would otherwise reach the mixer's limits and clip. The output driver's
// limiter brings the level back (mod_limiter.h).
static const UBYTE mod_library_volume = 64;

// --- Codec state, written only on the main thread ----------------------------
static int mod_registered = 0;        // handler, loaders and driver registered; never cleared
static int mod_library_up = 0;        // between a successful MikMod_Init and MikMod_Exit
static int mod_playing = 0;           // the codec's playing flag; decides pause's direction
static MODULE *mod_module = nullptr;  // from load to end; fields advanced by the mixer
// -----------------------------------------------------------------------------

// The library reads these settings at every initialisation.
static void mod_configure_library(void) {
    md_mixfreq = 44100;
    // Floating-point output: the headroom costs no resolution.
    md_mode = DMODE_FLOAT | DMODE_STEREO | DMODE_SOFT_MUSIC | DMODE_SOFT_SNDFX | DMODE_SURROUND;
    md_reverb = mod_reverb_strength;
    md_volume = mod_library_volume;
}

static void mod_register_once(void) {
    if (mod_registered) return;
    mod_registered = 1;
    MikMod_RegisterErrorHandler(mod_error_handler);
    MikMod_RegisterAllLoaders();
    MikMod_RegisterDriver(&module_output_driver);
    mod_song_end_register();
    mod_driver_register();
    mod_configure_library();
}

static void mod_release_module(void) {
    Player_Stop();  // switches the output off, so no block mixes the module any more
    mod_song_end_watch(nullptr);
    Player_Free(mod_module);
    mod_module = nullptr;
}

static void mod_library_down(void) {
    if (mod_module) mod_release_module();
    if (mod_library_up) MikMod_Exit();
    mod_library_up = 0;
}

int mod_init(int channel) {
    (void)channel;  // the driver always binds channel 0, the one the shell passes
    mod_playing = 0;
    mod_register_once();
    mod_library_down();  // only after an init that was never ended
    // Automatic choice: the first registered driver that is present, which is
    // ours, the only one. The library leaves the chosen driver's number here.
    md_device = 0;
    int result = MikMod_Init("");
    mod_library_up = result == 0;
    // A driver whose mixer could not start binds nothing; channel 0 must still
    // leave whatever the last track bound, and the driver's callback is silent
    // while nothing plays.
    if (!mod_library_up) audio_set_channel_callback(0, mod_driver_fill);
    return result;
}

int mod_load(const char *path) {
    mod_playing = 0;
    if (!mod_library_up) return 0;  // init failed and has already reported why
    if (mod_module) mod_release_module();
    mod_module = mod_read_module(path, mod_max_voices);
    if (mod_module == nullptr) {
        mod_library_down();
        return 0;
    }
    // No song looping: backward jumps are not taken, so the song plays its
    // positions once and ends after the last. There it goes on from its
    // restart position (the loaders and the guard leave a valid one, else 0),
    // as the other kinds go on; the end is still reported (mod_song_end.cpp).
    mod_module->loop = 0;
    mod_module->wrap = 1;
    mod_guard_module(mod_module);
    mod_song_end_watch(mod_module);
    mod_driver_new_song();
    Player_Start(mod_module);  // switches the output on: the module sounds from here
    mod_print_info(mod_module);
    return 1;
}

int mod_play(void) {
    if (mod_playing) return 0;
    mod_playing = 1;
    return 1;
}

void mod_pause(void) {
    mod_playing = !mod_playing;
    // Nothing loaded: init failed, the track ended, or load has not run yet.
    // Before load the mixer may still count an earlier track's voices whose
    // records the library has released, so the output must stay off.
    if (!mod_library_up || mod_module == nullptr) return;
    if (mod_playing)
        MikMod_EnableOutput();
    else
        MikMod_DisableOutput();  // the mixer and with it the song stand still
}

int mod_stop(void) {
    mod_playing = 0;
    return 1;
}

void mod_end(void) {
    mod_stop();
    mod_library_down();
}

void mod_time_text(char *text) {
    int position = 0, row = 0, tick = 0;
    if (mod_module) {
        // Under the library's lock so the triple is read between two ticks.
        MikMod_Lock();
        position = mod_module->sngpos;
        row = mod_module->patpos;
        tick = mod_module->vbtick;
        MikMod_Unlock();
    }
    snprintf(text, CODEC_TIME_TEXT_SIZE, "%02d:%02d:%02d", position, row, tick);
}

int mod_at_end(void) {
    return mod_song_end_reached() || !Player_Active() ? 1 : 0;
}

static void mod_record_init(int channel) {
    mod_init(channel);
}
static void mod_record_play(void) {
    mod_play();
}
static void mod_record_stop(void) {
    mod_stop();
}

void fill_mod_codec(PlayerCodec *record) {
    static const char *const suffixes[] = {"mod", ".xm", ".it", "s3m", "stm", "mtm",
                                           "669", "far", "dsm", "med", "ult", "uni"};
    record->init = mod_record_init;
    record->load = mod_load;
    record->play = mod_record_play;
    record->pause = mod_pause;
    record->stop = mod_record_stop;
    record->end = mod_end;
    record->time_text = mod_time_text;
    record->at_end = mod_at_end;
    codec_set_suffixes(record, suffixes, (int)(sizeof suffixes / sizeof suffixes[0]));
}
