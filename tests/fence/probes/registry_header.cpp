// Scanned as the MP3 codec: the registry is the shell's.
#include "shell/codec_registry.h"
