// Headless front end: no display and no keys; the run ends by an exit, the
// script or the vblank limit.
#include <unistd.h>

#include "host/frontends/host_frontend.h"

namespace {

bool headless_open(const HostFrontendSettings &, std::string *) {
    return true;
}

[[noreturn]] void headless_run() {
    for (;;) pause();
}

}  // namespace

const HostFrontend host_headless_frontend = {"headless", headless_open, headless_run, false};
