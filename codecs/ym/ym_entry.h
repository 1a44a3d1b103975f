// The YM codec as the registry sees it: its filler and its library's version.
#pragma once

#include "shell/codec.h"

// Stores the codec's operations and suffixes into the record.
void fill_ym_codec(PlayerCodec *record);

// The name and version of the library it plays through, for --version
// ("" when it has none of its own).
void ym_library_version(char *text, unsigned size);
