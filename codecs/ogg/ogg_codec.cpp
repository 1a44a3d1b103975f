// Placeholder until the ogg codec lands: claims its suffixes, refuses to load.
#include "platform/audio.h"
#include "shell/codec.h"

static void ogg_init(int channel) { audio_set_channel_callback(channel, nullptr); }
static int ogg_load(const char *) { return 0; }
static void ogg_nothing(void) {}

void fill_ogg_codec(PlayerCodec *record) {
    static const char *const suffixes[] = {"ogg", };
    record->init = ogg_init;
    record->load = ogg_load;
    record->play = ogg_nothing;
    record->pause = ogg_nothing;
    record->stop = ogg_nothing;
    record->end = ogg_nothing;
    record->time_text = nullptr;
    record->at_end = nullptr;
    codec_set_suffixes(record, suffixes, 1);
}
