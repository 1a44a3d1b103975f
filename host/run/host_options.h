// The sonavel program's own options (the system never sees them).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/host_only.h"
#include "host/services/host_faults.h"

struct HostOptions {
    std::string ui;     // window, terminal, headless; "" chooses
    int scale = 2;      // window: integer zoom
    std::string audio;  // sdl, null, wav:FILE; "" chooses
    std::string ms0;    // the folder that is ms0:/; "" chooses (see host_default_folder)
    std::string music;  // a plain music folder that is ms0:/PSP/MUSIC/ instead
    bool virtual_clock = false;
    int64_t max_vblanks = -1;
    std::string script;
    std::vector<HostFault> faults;   // --fault, each one armed at start-up
    std::string trace_opens;         // "": no open trace
    size_t memory = SIZE_MAX;        // --memory: the heap's bound (SIZE_MAX: none)
    std::vector<std::string> files;  // named on the command line: the list, the first playing
};

enum HostOptionsResult {
    HOST_OPTIONS_RUN,
    HOST_OPTIONS_HELP,
    HOST_OPTIONS_VERSION,
    HOST_OPTIONS_ERROR
};

HostOptionsResult host_parse_options(int argc, char **argv, HostOptions *options,
                                     std::string *error);
std::string host_usage_text();
