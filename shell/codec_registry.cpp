// The codec registry and the suffix rule.
#include "shell/codec_registry.h"

#include <string.h>

// Filled once at start-up on the main thread, read-only afterwards.
PlayerCodec codec_registry[CODEC_REGISTRY_CAPACITY];
int codec_count = 0;
PlayerCodec *current_codec = nullptr;

static unsigned char fold_case(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

bool suffix_matches(const char *file_name, const char *suffix_entry) {
    size_t length = strlen(file_name);
    if (length < 3) return false;
    const char *tail = file_name + length - 3;
    for (int i = 0; i < 3; i++) {
        if (fold_case((unsigned char)tail[i]) != fold_case((unsigned char)suffix_entry[i]))
            return false;
    }
    return true;
}

bool codec_is_playable(const char *file_name) {
    return codec_for_file(file_name) != nullptr;
}

PlayerCodec *codec_for_file(const char *file_name) {
    PlayerCodec *choice = nullptr;
    for (int r = 0; r < codec_count; r++) {
        for (int s = 0; s < CODEC_SUFFIX_ENTRIES && codec_registry[r].suffixes[s][0] != 0; s++) {
            if (suffix_matches(file_name, codec_registry[r].suffixes[s])) {
                choice = &codec_registry[r];
                break;  // the walk goes on with the next record: the last match wins
            }
        }
    }
    return choice;
}
