// Fills the registry with the shipped codecs (shell/shipped_codecs.cpp), in
// the order that fixes both the suffix line of the selection screen and the
// last-match tie-break.
#include "shell/codec_registry.h"
#include "shell/shipped_codecs.h"

void fill_codec_registry(void) {
    int index = 0;
    for (; index < shipped_codec_count(); index++)
        shipped_codec_fill(index, &codec_registry[index]);
    codec_count = index;
}
