// libmad's version, as its header gives it.
#include <mad.h>
#include <stdio.h>

#include "codecs/mp3/mp3_entry.h"

void mp3_library_version(char *text, unsigned size) {
    snprintf(text, size, "libmad %s", MAD_VERSION);
}
