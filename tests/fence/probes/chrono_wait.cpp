// Scanned as the AHX codec: a wait on the C++ library's clock, its header
// reached through another.
#include "ahx/ahx_codec.h"
void pause_a_little() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
