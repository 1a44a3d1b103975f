// libmikmod's version as built, and as running where the two differ.
#include <mikmod.h>
#include <stdio.h>

#include "codecs/mod/mod_entry.h"

void mod_library_version(char *text, unsigned size) {
    long running = MikMod_GetVersion();
    // Packed the way MikMod_GetVersion packs its result, so the two compare as plain numbers:
    // 3.3.11 would give 0x3030B.
    long built = ((long)LIBMIKMOD_VERSION_MAJOR << 16) | ((long)LIBMIKMOD_VERSION_MINOR << 8) |
                 (long)LIBMIKMOD_REVISION;
    int written = snprintf(text, size, "libmikmod %ld.%ld.%ld", (long)LIBMIKMOD_VERSION_MAJOR,
                           (long)LIBMIKMOD_VERSION_MINOR, (long)LIBMIKMOD_REVISION);
    // snprintf returns the length the whole text needs, so a cut-off first part ends here, before
    // size - written could reach zero or wrap.
    if (running == built || written < 0 || (unsigned)written >= size) return;
    snprintf(text + written, size - (unsigned)written, " (running %ld.%ld.%ld)", running >> 16,
             (running >> 8) & 0xFF, running & 0xFF);
}
