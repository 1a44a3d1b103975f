// Placeholder until the ym codec lands: claims its suffixes, refuses to load.
#include "platform/audio.h"
#include "shell/codec.h"

static void ym_init(int channel) { audio_set_channel_callback(channel, nullptr); }
static int ym_load(const char *) { return 0; }
static void ym_nothing(void) {}

void fill_ym_codec(PlayerCodec *record) {
    static const char *const suffixes[] = {".ym", };
    record->init = ym_init;
    record->load = ym_load;
    record->play = ym_nothing;
    record->pause = ym_nothing;
    record->stop = ym_nothing;
    record->end = ym_nothing;
    record->time_text = nullptr;
    record->at_end = nullptr;
    codec_set_suffixes(record, suffixes, 1);
}
