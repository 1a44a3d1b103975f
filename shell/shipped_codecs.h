// The shipped codecs, in registry order (codecs/shipped_codecs.txt): what the
// shipped fill_codec_registry puts in the registry, with each codec's name and
// the library it plays through.
#pragma once

#include "shell/codec.h"

int shipped_codec_count(void);
// The codec's name ("ahx", "mp3", ...), or "?" out of range.
const char *shipped_codec_name(int index);
// Calls the codec's filler on the record.
void shipped_codec_fill(int index, PlayerCodec *record);
// Its library's name and version ("libmad 0.15.1b"); "" when it has none of
// its own or the index is out of range.
void shipped_codec_library_version(int index, char *text, unsigned size);
