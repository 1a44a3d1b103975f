#include "support/audio_pump.h"

#include <stdint.h>

#include "platform/audio.h"

namespace fixtures {

AudioThreadPump::AudioThreadPump() {
    thread = std::thread([this] {
        int16_t block[AUDIO_BLOCK_FRAMES * 2];
        while (running.load()) {
            // Read afresh for every block, as the service does: the codec rebinds it.
            AudioFillCallback callback = audio_get_channel_callback(0);
            if (callback != nullptr) {
                callback(block, AUDIO_BLOCK_FRAMES);
                filled.fetch_add(1);
            }
            std::this_thread::yield();
        }
    });
}

AudioThreadPump::~AudioThreadPump() {
    running.store(false);
    thread.join();
}

}  // namespace fixtures
