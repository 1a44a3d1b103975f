/*
 * Builds a song of identical frames, tone and noise on all three voices with the envelope as their
 * level, and has ym_writer_build turn it into a file's bytes.
 */
#include "ym_stress.h"

#include "ym_writer.h"

std::vector<uint8_t> ym_stress_song(uint32_t frame_count, uint32_t tone_period,
                                    uint32_t noise_period, uint32_t envelope_period) {
    YmWriterSong w;
    w.id = "YM5!";
    w.clock = YM_STRESS_CLOCK;
    w.title = "Stress";
    w.comment = "every generator at its shortest period";
    for (uint32_t f = 0; f < frame_count; f++) {
        YmFrame r = ym_frame_silent();
        for (int v = 0; v < 3; v++) {
            ym_frame_set_tone(&r, v, tone_period);
            r[8 + v] = 0x10;  // follow the envelope
        }
        r[6] = uint8_t(noise_period & 0x1F);
        r[7] = 0x00;  // tone and noise on every voice
        r[11] = uint8_t(envelope_period);
        r[12] = uint8_t(envelope_period >> 8);
        // A write to R13 restarts the envelope even when the shape is unchanged.
        r[13] = f == 0 ? 0x0E : 0xFF;  // a triangle, started once and left running
        w.frames.push_back(r);
    }
    return ym_writer_build(w);
}
