// The host's start-up: options, front end, sound, then the system's main
// thread "user_main".
#pragma once

#include <stdint.h>

#include "host/host_only.h"

struct HostSystem {
    int (*entry)(int argc, char **argv);                // the system's main
    const uint8_t *(*glyphs)(unsigned char character);  // the console's font
    const char *version_text = nullptr;                 // --version; null: none
    bool (*plays)(const char *file_name) = nullptr;     // the codecs' suffixes; null: any file
};

// Runs the program; returns only the exit status of a bad option or script.
int host_main(int argc, char **argv, const HostSystem &system);
