// Placeholder until the mp3 codec lands: claims its suffixes, refuses to load.
#include "platform/audio.h"
#include "shell/codec.h"

static void mp3_init(int channel) { audio_set_channel_callback(channel, nullptr); }
static int mp3_load(const char *) { return 0; }
static void mp3_nothing(void) {}

void fill_mp3_codec(PlayerCodec *record) {
    static const char *const suffixes[] = {"mp3", };
    record->init = mp3_init;
    record->load = mp3_load;
    record->play = mp3_nothing;
    record->pause = mp3_nothing;
    record->stop = mp3_nothing;
    record->end = mp3_nothing;
    record->time_text = nullptr;
    record->at_end = nullptr;
    codec_set_suffixes(record, suffixes, 1);
}
