// Damaged songs: whatever the bytes say, loading and playing stays inside the
// synthesizer's arrays (the sanitizer build checks every access).
#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "ahx/ahx_mixer.h"
#include "ahx_test_support.h"
#include "tools/ahx/ahx_demo_song.h"

namespace {

// A small fixed-seed generator, so every run damages the same bytes.
uint32_t next_random(uint32_t *state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

TEST(AhxDamagedSongs, RandomByteDamageNeverLeavesTheArrays) {
    ahx_test_prepare();
    const std::vector<uint8_t> original = ahx_demo_song().bytes();
    uint32_t state = 12345;
    int loaded = 0;
    for (int variant = 0; variant < 300; variant++) {
        std::vector<uint8_t> bytes = original;
        int damage = 1 + next_random(&state) % 12;
        for (int i = 0; i < damage; i++) {
            // Keep the magic and version readable so the damage reaches the body.
            size_t at = 4 + next_random(&state) % (bytes.size() - 4);
            bytes[at] = static_cast<uint8_t>(next_random(&state));
        }
        if (next_random(&state) % 4 == 0) bytes.resize(next_random(&state) % bytes.size());
        if (!ahx_test_parse(bytes)) continue;
        loaded++;
        ahx_start_subsong(0);
        int16_t block[AHX_MIX_BLOCK];
        for (int i = 0; i < 40; i++) ahx_render_block(block);
        for (const AhxVoice &v : ahx_voices) {
            ASSERT_GE(v.out_volume, 0);
            ASSERT_LE(v.out_volume, 64);
        }
        ahx_release_song();
    }
    EXPECT_GT(loaded, 100) << "most damage leaves a loadable song";
}

}  // namespace
