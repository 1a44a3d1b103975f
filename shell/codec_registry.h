// The codec registry: the records of every codec the player knows, filled once
// at start-up, the codec of the current track, and the suffix rule that picks a
// codec for a file.
#pragma once

#include "shell/codec.h"

#define CODEC_REGISTRY_CAPACITY 16

extern PlayerCodec codec_registry[CODEC_REGISTRY_CAPACITY];
extern int codec_count;
extern PlayerCodec *current_codec;

// True when the last three characters of file_name equal the entry's first
// three, letters compared without regard to case.
bool suffix_matches(const char *file_name, const char *suffix_entry);

// True when any suffix of any registered codec matches.
bool codec_is_playable(const char *file_name);

// The last registered record with a matching suffix, or null.
PlayerCodec *codec_for_file(const char *file_name);

// Fills records 0 .. in registry order with the shipped codecs and sets
// codec_count. Called once at start-up. (The shipped fill is
// shell/registry_fill.cpp; a test program brings its own.)
void fill_codec_registry(void);
