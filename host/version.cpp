// `sonavel --version`: the program's version, then the libraries it was built
// with. Where a library reports its own version at run time and that differs,
// both are shown.
#include "host/version.h"

#include <mad.h>
#include <mikmod.h>
#include <stdio.h>
#include <zlib.h>

#include <string>

#ifdef SONAVEL_WITH_SDL
#include <SDL_version.h>
#endif

#ifndef SONAVEL_VERSION
#define SONAVEL_VERSION "unknown"
#endif
// Tremor, liblhasa and libspeexdsp have no version in their headers: the
// build passes the versions pkg-config reported.
#ifndef SONAVEL_TREMOR_VERSION
#define SONAVEL_TREMOR_VERSION "unknown"
#endif
#ifndef SONAVEL_LHASA_VERSION
#define SONAVEL_LHASA_VERSION "unknown"
#endif
#ifndef SONAVEL_SPEEXDSP_VERSION
#define SONAVEL_SPEEXDSP_VERSION "unknown"
#endif

namespace {

std::string dotted(long major, long minor, long patch) {
    char text[48];
    snprintf(text, sizeof text, "%ld.%ld.%ld", major, minor, patch);
    return text;
}

std::string line(const char *name, const std::string &built, const std::string &running) {
    std::string text = std::string(name) + " " + built;
    if (!running.empty() && running != built) text += " (running " + running + ")";
    return text + "\n";
}

}  // namespace

std::string sonavel_version_text() {
    std::string text = "sonavel " SONAVEL_VERSION "\n";
    text += line("libmad", MAD_VERSION, "");
    text += line("Tremor (libvorbisidec)", SONAVEL_TREMOR_VERSION, "");
    long mikmod = MikMod_GetVersion();
    text += line("libmikmod",
                 dotted(LIBMIKMOD_VERSION_MAJOR, LIBMIKMOD_VERSION_MINOR, LIBMIKMOD_REVISION),
                 dotted(mikmod >> 16, (mikmod >> 8) & 0xFF, mikmod & 0xFF));
    text += line("liblhasa", SONAVEL_LHASA_VERSION, "");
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
