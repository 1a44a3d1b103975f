// `sonavel --version`: the program's version, then the libraries it was built
// with: the shipped codecs' (in registry order), the codecs' shared
// resampler's, then the host's. Where a
// library reports its own version at run time and that differs, both are shown.
#include "host/version.h"

#include <stdio.h>
#include <zlib.h>

#include <string>

#include "shell/shipped_codecs.h"

#ifdef SONAVEL_WITH_SDL
#include <SDL_version.h>
#endif

#ifndef SONAVEL_VERSION
#define SONAVEL_VERSION "unknown"
#endif
// libspeexdsp has no version in its headers: the build passes the one
// pkg-config reported.
#ifndef SONAVEL_SPEEXDSP_VERSION
#define SONAVEL_SPEEXDSP_VERSION "unknown"
#endif

namespace {

#ifdef SONAVEL_WITH_SDL
std::string dotted(long major, long minor, long patch) {
    char text[48];
    snprintf(text, sizeof text, "%ld.%ld.%ld", major, minor, patch);
    return text;
}
#endif

std::string line(const char *name, const std::string &built, const std::string &running) {
    std::string text = std::string(name) + " " + built;
    if (!running.empty() && running != built) text += " (running " + running + ")";
    return text + "\n";
}

}  // namespace

std::string sonavel_version_text() {
    std::string text = "sonavel " SONAVEL_VERSION "\n";
    // Each shipped codec names the library it plays through.
    for (int i = 0; i < shipped_codec_count(); i++) {
        char library[160];
        shipped_codec_library_version(i, library, sizeof library);
        if (library[0] != '\0') text += std::string(library) + "\n";
    }
    // The resampler the MP3 and Ogg Vorbis codecs share.
    text += line("libspeexdsp", SONAVEL_SPEEXDSP_VERSION, "");
#ifdef SONAVEL_WITH_SDL
    SDL_version sdl;
    SDL_GetVersion(&sdl);
    text += line("SDL2", dotted(SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL),
                 dotted(sdl.major, sdl.minor, sdl.patch));
#endif
    text += line("zlib", ZLIB_VERSION, zlibVersion());
    return text;
}
