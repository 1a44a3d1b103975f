// Fills the registry with the shipped codecs, in the order that fixes both the
// suffix line of the selection screen and the last-match tie-break.
#include "shell/codec_registry.h"

void fill_codec_registry(void) {
    static const CodecFiller fillers[] = {fill_ahx_codec, fill_mp3_codec, fill_ogg_codec,
                                          fill_ym_codec, fill_mod_codec};
    int index = 0;
    for (CodecFiller filler : fillers) filler(&codec_registry[index++]);
    codec_count = index;
}
