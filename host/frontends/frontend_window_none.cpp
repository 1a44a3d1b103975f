// The window front end of a build without SDL: it never opens, so the
// automatic choice falls through to the terminal or headless.
#include <stdlib.h>

#include "host/frontends/host_frontend.h"

namespace {

bool window_open(const HostFrontendSettings &, std::string *error) {
    *error = "this build has no window (it was built without SDL)";
    return false;
}

[[noreturn]] void window_run() {
    abort();
}

}  // namespace

const HostFrontend host_window_frontend = {"window", window_open, window_run, true};
