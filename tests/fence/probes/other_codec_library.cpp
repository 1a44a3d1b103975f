// Scanned as the MP3 codec: another codec's library.
#include <mikmod.h>
