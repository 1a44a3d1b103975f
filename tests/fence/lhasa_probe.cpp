// Built as a codec other than YM: must not compile, as liblhasa's headers are
// on the YM library's include path alone.
#include <lhasa.h>
