// The sonavel program: the player on the host, or one of the render tools.
#include <string.h>

#include "host/host_start.h"
#include "host/render.h"
#include "platform/console.h"

// Weak until the shell provides it, so the tree links meanwhile.
extern "C" int system_main(int argc, char **argv) __attribute__((weak));

namespace {
int missing_system(int, char **) {
    return 1;
}
}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && (strcmp(argv[1], "render") == 0 || strcmp(argv[1], "info") == 0))
        return render_command_main(argc - 1, argv + 1);
    return host_main(argc, argv,
                     {system_main != nullptr ? system_main : missing_system, console_glyph});
}
