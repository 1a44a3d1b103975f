// The front ends behind one small record each, in one table, chosen by name:
// they present the frame buffer and deliver keys; the services stay in the
// host's core.
#pragma once

#include <string>

#include "host/host_only.h"

// What a front end is opened with, from the program's options.
struct HostFrontendSettings {
    int scale = 2;  // window: integer zoom
};

struct HostFrontend {
    const char *name;
    // On the process's main thread, before the system starts.
    bool (*open)(const HostFrontendSettings &settings, std::string *error);
    // On the process's main thread for the rest of the run; never returns
    // (the attribute cannot be put on a pointer, so the caller says it).
    void (*run)();
    // False for the one that shows nothing and reads no keys: chosen for want
    // of the others, the run is watched by nobody.
    bool shows;
};

extern const HostFrontend host_window_frontend;
extern const HostFrontend host_terminal_frontend;
extern const HostFrontend host_headless_frontend;

// Every front end, in the order they are tried when none is named.
extern const HostFrontend *const host_frontends[];
extern const int host_frontend_count;

// The front end called name, or null.
const HostFrontend *host_frontend_find(const std::string &name);
// The names: separator between two, last before the last ("window, terminal
// or headless").
std::string host_frontend_names(const char *separator, const char *last);
