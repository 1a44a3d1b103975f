// Scanned as the module codec: a codec choosing the current codec itself.
#include "shell/codec.h"
extern PlayerCodec *current_codec;
void take_over(PlayerCodec *record) {
    current_codec = record;
}
