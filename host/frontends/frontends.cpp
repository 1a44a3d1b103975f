// The front ends' table.
#include "host/frontends/host_frontend.h"

// Holds the front ends in one ordered table that both the exact, case-sensitive lookup and the
// joined list of names walk.
const HostFrontend *const host_frontends[] = {&host_window_frontend, &host_terminal_frontend,
                                              &host_headless_frontend};
const int host_frontend_count = sizeof host_frontends / sizeof host_frontends[0];

const HostFrontend *host_frontend_find(const std::string &name) {
    for (const HostFrontend *frontend : host_frontends)
        if (name == frontend->name) return frontend;
    return nullptr;
}

std::string host_frontend_names(const char *separator, const char *last) {
    std::string names;
    for (int i = 0; i < host_frontend_count; i++) {
        // Joins go before a name: with three entries, i = 1 gets separator and i = 2 gets last.
        if (i > 0) names += i + 1 < host_frontend_count ? separator : last;
        names += host_frontends[i]->name;
    }
    return names;
}
