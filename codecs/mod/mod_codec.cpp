// Placeholder until the mod codec lands: claims its suffixes, refuses to load.
#include "platform/audio.h"
#include "shell/codec.h"

static void mod_init(int channel) { audio_set_channel_callback(channel, nullptr); }
static int mod_load(const char *) { return 0; }
static void mod_nothing(void) {}

void fill_mod_codec(PlayerCodec *record) {
    static const char *const suffixes[] = {"mod", ".xm", ".it", "s3m", "stm", "mtm", "669", "far", "dsm", "med", "ult", "uni", };
    record->init = mod_init;
    record->load = mod_load;
    record->play = mod_nothing;
    record->pause = mod_nothing;
    record->stop = mod_nothing;
    record->end = mod_nothing;
    record->time_text = nullptr;
    record->at_end = nullptr;
    codec_set_suffixes(record, suffixes, 12);
}
