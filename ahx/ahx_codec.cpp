// Placeholder until the ahx codec lands: claims its suffixes, refuses to load.
#include "platform/audio.h"
#include "shell/codec.h"

static void ahx_init(int channel) { audio_set_channel_callback(channel, nullptr); }
static int ahx_load(const char *) { return 0; }
static void ahx_nothing(void) {}

void fill_ahx_codec(PlayerCodec *record) {
    static const char *const suffixes[] = {"ahx", };
    record->init = ahx_init;
    record->load = ahx_load;
    record->play = ahx_nothing;
    record->pause = ahx_nothing;
    record->stop = ahx_nothing;
    record->end = ahx_nothing;
    record->time_text = nullptr;
    record->at_end = nullptr;
    codec_set_suffixes(record, suffixes, 1);
}
