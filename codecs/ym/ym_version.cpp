// The YM codec plays through our YM library (ym/), which unpacks LHA files
// with liblhasa: liblhasa's version, which its headers do not carry, as the
// build passes it from pkg-config.
#include <stdio.h>

#include "codecs/ym/ym_entry.h"

#ifndef SONAVEL_LHASA_VERSION
#define SONAVEL_LHASA_VERSION "unknown"
#endif

void ym_library_version(char *text, unsigned size) {
    snprintf(text, size, "liblhasa %s", SONAVEL_LHASA_VERSION);
}
