// Scanned as the shell: a codec's own header.
#include "codecs/mp3/mp3_codec_internal.h"
