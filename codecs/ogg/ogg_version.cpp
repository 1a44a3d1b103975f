// Tremor's version: its headers carry none, so the build passes the one
// pkg-config reported.
#include <stdio.h>

#include "codecs/ogg/ogg_entry.h"

#ifndef SONAVEL_TREMOR_VERSION
#define SONAVEL_TREMOR_VERSION "unknown"
#endif

void ogg_library_version(char *text, unsigned size) {
    snprintf(text, size, "Tremor (libvorbisidec) %s", SONAVEL_TREMOR_VERSION);
}
