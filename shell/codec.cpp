// What every codec shares with the shell: filling its record.
#include "shell/codec.h"

#include <string.h>

void codec_set_suffixes(PlayerCodec *record, const char *const *suffixes, int count) {
    memset(record->suffixes, 0, sizeof record->suffixes);
    // The last entry always stays zero so the list is terminated.
    for (int i = 0; i < count && i < CODEC_SUFFIX_ENTRIES - 1; i++) {
        if (suffixes[i] == nullptr || suffixes[i][0] == '\0') break;
        strncpy(record->suffixes[i], suffixes[i], CODEC_SUFFIX_SIZE - 1);
    }
}
