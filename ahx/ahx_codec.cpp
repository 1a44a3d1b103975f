// The AHX codec: binds the synthesizer to the shell's PlayerCodec record.
#include "ahx/ahx_codec.h"

#include <stdio.h>

#include "ahx/ahx_entry.h"
#include "ahx/ahx_mixer.h"
#include "ahx/ahx_player.h"
#include "ahx/ahx_song.h"
#include "ahx/ahx_tables.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "sce/thread.h"
#include "shell/codec.h"

// Written by the codec's operations on the main thread; the audio thread
// reads playing and writes rendering (see ahx_codec.h).
AhxCodecState ahx_codec;

bool ahx_render_begin(void) {
    // Announce the render before looking at playing: a main thread that clears
    // playing and then finds rendering clear knows no render can start.
    ahx_codec.rendering.store(true);
    if (ahx_codec.playing.load()) return true;
    ahx_codec.rendering.store(false);
    return false;
}

void ahx_render_end(void) {
    ahx_codec.rendering.store(false);
}

// Waits for a fill that began before playing was cleared to finish its block.
// A yield rather than a delay: the fill never waits on this thread, and a delay
// would move the host's virtual clock by a timing-dependent amount.
static void ahx_wait_for_render(void) {
    while (ahx_codec.rendering.load()) sceKernelRotateThreadReadyQueue(0);
}

static void ahx_init(int channel) {
    if (!ahx_codec.tables_built) ahx_codec.tables_built = ahx_build_tables();
    ahx_codec.playing.store(false);
    ahx_codec.channel = channel;
    audio_set_channel_callback(channel, ahx_fill);
    ahx_mixer.queued = 0;
}

static int ahx_load(const char *path) {
    if (!ahx_codec.tables_built) {
        // The wave bank or the mix buffer could not be allocated at init.
        console_printf("Error allocing\n");
        return 0;
    }
    ahx_codec.started = false;
    return ahx_load_song(path);
}

static void ahx_play(void) {
    if (ahx_codec.playing.load() || !ahx_song_held || !ahx_codec.tables_built) return;
    ahx_wait_for_render();
    ahx_start_subsong(0);
    ahx_codec.started = true;
    ahx_codec.playing.store(true);
}

// Resuming needs a started song: the voices of a song that was never played
// may still point into the previous one.
static void ahx_pause(void) {
    if (!ahx_codec.started) return;
    ahx_codec.playing.store(!ahx_codec.playing.load());
}

static void ahx_stop(void) {
    ahx_codec.playing.store(false);
}

static void ahx_end(void) {
    ahx_codec.playing.store(false);
    audio_set_channel_callback(ahx_codec.channel, nullptr);
    ahx_wait_for_render();
    ahx_codec.started = false;
    ahx_release_song();
}

static void ahx_time_text(char *text) {
    snprintf(text, CODEC_TIME_TEXT_SIZE, "%02d:%02d:%02d", 0,
             ahx_player.shown_position.load(std::memory_order_relaxed),
             ahx_player.shown_row.load(std::memory_order_relaxed));
}

static int ahx_at_end(void) {
    return ahx_player.song_ended.load(std::memory_order_relaxed) ? 1 : 0;
}

void fill_ahx_codec(PlayerCodec *record) {
    static const char *const suffixes[] = {"ahx"};
    record->init = ahx_init;
    record->load = ahx_load;
    record->play = ahx_play;
    record->pause = ahx_pause;
    record->stop = ahx_stop;
    record->end = ahx_end;
    record->time_text = ahx_time_text;
    record->at_end = ahx_at_end;
    codec_set_suffixes(record, suffixes, 1);
}
