// Writes Sonavel's own YM demo track: a YM6! song of four bars in A minor,
// looping. Voice A plays an arpeggio (gated by the SID effect in the second
// half), voice B a sawtooth bass made by the envelope, voice C a digidrum kick
// and a noise snare.
#include <math.h>
#include <stdio.h>

#include "ym_writer.h"

#define DEMO_CLOCK 2000000.0
#define DEMO_STEP_FRAMES 6  // one sixteenth at 50 frames per second
#define DEMO_STEPS_PER_BAR 16
#define DEMO_BARS 8
#define DEMO_DRUM_RATE 6000.0  // digidrum replay rate, Hz
#define DEMO_MFP_CLOCK 2457600.0

// MIDI note numbers: A3 = 57.
static double note_hz(int note) {
    return 440.0 * pow(2.0, (note - 69) / 12.0);
}
static uint32_t tone_period(int note) {
    return uint32_t(lrint(DEMO_CLOCK / (16.0 * note_hz(note))));
}
static uint32_t sawtooth_period(int note) {
    return uint32_t(lrint(DEMO_CLOCK / (256.0 * note_hz(note))));
}

// A kick: a falling sine sweep with a decay, as 4-bit chip levels.
static std::vector<uint8_t> make_kick(void) {
    std::vector<uint8_t> levels;
    double phase = 0.0;
    int length = int(DEMO_DRUM_RATE * 0.18);
    for (int i = 0; i < length; i++) {
        double t = i / DEMO_DRUM_RATE;
        double hz = 50.0 + 110.0 * exp(-t * 25.0);
        phase += 2.0 * M_PI * hz / DEMO_DRUM_RATE;
        double v = sin(phase) * exp(-t * 12.0);
        levels.push_back(uint8_t(lrint(7.5 + 7.5 * v)));
    }
    return levels;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: ym_demo OUT.ym\n");
        return 2;
    }
    // Am, F, C, G: root for the bass, chord tones for the arpeggio.
    static const int roots[4] = {45, 41, 48, 43};
    static const int chords[4][3] = {{69, 72, 76}, {65, 69, 72}, {67, 72, 76}, {67, 71, 74}};
    static const int arpeggio[DEMO_STEPS_PER_BAR] = {0, 1, 2, 1, 0, 1, 2, 3,
                                                     0, 1, 2, 1, 2, 1, 0, 3};

    YmWriterSong song;
    song.id = "YM6!";
    song.title = "Sonavel Chip Demo";
    song.author = "Sonavel";
    song.comment = "Written by tools/ym/ym_demo";
    song.extra_attributes = 0x4;  // drum bytes are 4-bit levels
    song.drums.push_back(make_kick());

    uint32_t sid_count = uint32_t(lrint(DEMO_MFP_CLOCK / 4.0 / 880.0));
    uint32_t drum_count = uint32_t(lrint(DEMO_MFP_CLOCK / 4.0 / DEMO_DRUM_RATE));
    for (int bar = 0; bar < DEMO_BARS; bar++) {
        int chord = bar % 4;
        for (int step = 0; step < DEMO_STEPS_PER_BAR; step++) {
            int index = arpeggio[step];
            int lead = index < 3 ? chords[chord][index] : chords[chord][0] + 12;
            for (int f = 0; f < DEMO_STEP_FRAMES; f++) {
                YmFrame r = ym_frame_silent();
                ym_frame_set_tone(&r, 0, tone_period(lead));
                r[8] = uint8_t(14 - f / 2);  // a short decay per note
                // Bass: the envelope's sawtooth on voice B, restarted per bar.
                r[9] = 0x10;
                r[11] = uint8_t(sawtooth_period(roots[chord]) & 0xFF);
                r[12] = uint8_t(sawtooth_period(roots[chord]) >> 8);
                if (step == 0 && f == 0) r[13] = 0x08;
                uint32_t mixer = 0x02 | 0x08 | 0x10;  // A tone, C noise, B envelope only
                if (bar >= 4) {
                    // Effect slot 1: SID voice on A.
                    r[1] = uint8_t(r[1] | (0 << 6) | (1 << 4));
                    r[6] = uint8_t(r[6] | (1 << 5));
                    r[14] = uint8_t(sid_count + f);
                }
                bool kick = step % 8 == 0 && f == 0;
                bool snare = step % 8 == 4;
                if (kick) {
                    // Effect slot 2: digidrum 0 on C.
                    r[3] = uint8_t(r[3] | (1 << 6) | (3 << 4));
                    r[8] = uint8_t(r[8] | (1 << 5));
                    r[15] = uint8_t(drum_count);
                    r[10] = 0;  // sample number
                    mixer |= 0x04 | 0x20;
                } else if (snare) {
                    r[6] = uint8_t(r[6] | 6);
                    r[10] = uint8_t(15 - 2 * f);
                    mixer = (mixer | 0x04) & ~0x20u;
                } else {
                    r[10] = 0;
                    mixer |= 0x04 | 0x20;
                }
                r[7] = uint8_t(mixer);
                song.frames.push_back(r);
            }
        }
    }
    std::vector<uint8_t> bytes = ym_writer_build(song);
    FILE *out = fopen(argv[1], "wb");
    if (out == nullptr || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        fprintf(stderr, "ym_demo: cannot write %s\n", argv[1]);
        if (out) fclose(out);
        return 1;
    }
    fclose(out);
    return 0;
}
