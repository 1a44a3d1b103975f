// Built as a codec: must not compile, as the codec seam does not show the
// shell's current codec.
#include "shell/codec.h"
static void take_over(PlayerCodec *record) {
    current_codec = record;
}
