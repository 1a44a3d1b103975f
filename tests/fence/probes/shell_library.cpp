// Scanned as the shell: a codec's library.
#include <tremor/ivorbisfile.h>
