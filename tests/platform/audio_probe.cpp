// A tiny system for the audio service tests: silence, then one source, then a
// rebinding to another, then silence again, each for a fixed number of vblanks.
#include <string.h>

#include "host/run/host_start.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "sce/display.h"
#include "sce/thread.h"

namespace {

constexpr int kPhaseVblanks = 30;

void fill_constant(void *buffer, unsigned frame_count, int16_t value) {
    int16_t *samples = static_cast<int16_t *>(buffer);
    for (unsigned i = 0; i < frame_count * 2; i++) samples[i] = value;
}
void source_a(void *buffer, unsigned frame_count) {
    fill_constant(buffer, frame_count, 1000);
}
void source_b(void *buffer, unsigned frame_count) {
    fill_constant(buffer, frame_count, -2000);
}

void wait_vblanks(int count) {
    for (int i = 0; i < count; i++) sceDisplayWaitVblankStart();
}

int probe_main(int, char **) {
    if (audio_init() != 0) return 3;
    wait_vblanks(kPhaseVblanks);
    audio_set_channel_callback(0, source_a);
    wait_vblanks(kPhaseVblanks);
    audio_set_channel_callback(0, source_b);
    wait_vblanks(kPhaseVblanks);
    audio_set_channel_callback(0, nullptr);
    wait_vblanks(kPhaseVblanks);
    audio_end();
    sceKernelExitGame();
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    return host_main(argc, argv, {probe_main, console_glyph});
}
