// The sonavel program: the player on the host, or one of the render tools.
#include <string.h>

#include "host/run/host_start.h"
#include "host/version.h"
#include "platform/console.h"
#include "shell/codec_registry.h"
#include "tools/render/render.h"

// The system's entry (its `main` on the console), defined by the shell.
extern "C" int system_main(int argc, char **argv);

// Whether a codec of the player claims the name (the registry filled once for it).
static bool plays(const char *file_name) {
    static const bool filled = (fill_codec_registry(), true);
    (void)filled;
    return codec_is_playable(file_name);
}

int main(int argc, char **argv) {
    if (argc >= 2 && (strcmp(argv[1], "render") == 0 || strcmp(argv[1], "info") == 0))
        return render_command_main(argc - 1, argv + 1);
    static const std::string version = sonavel_version_text();
    return host_main(argc, argv, {system_main, console_glyph, version.c_str(), plays});
}
