// The AHX codec plays through our own synthesizer: no library to name.
#include "ahx/ahx_entry.h"

void ahx_library_version(char *text, unsigned size) {
    if (size > 0) text[0] = '\0';
}
