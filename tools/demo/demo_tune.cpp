// Writes the demo folder's MP3 and Ogg Vorbis tunes as WAV files for the
// encoders: `mp3ogg_demo_tune arpeggio|chords OUT.wav`.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "support/fixtures.h"

namespace {

constexpr int kRate = 44100;

double note_frequency(int semitones_from_a4) {
    return 440.0 * pow(2.0, semitones_from_a4 / 12.0);
}

// A plucked tone: a few harmonics under a fast attack and an exponential decay.
double pluck(double t, double frequency) {
    if (t < 0) return 0;
    double envelope = (1 - exp(-t * 400)) * exp(-t * 3.5);
    return envelope * (sin(2 * M_PI * frequency * t) + 0.35 * sin(4 * M_PI * frequency * t) +
                       0.12 * sin(6 * M_PI * frequency * t));
}

// Eight bars of a rising and falling arpeggio over four chords, panned
// across the sides note by note.
fixtures::Samples arpeggio() {
    static const int chords[4][3] = {{-9, -5, -2}, {-14, -10, -7}, {-11, -7, -4}, {-16, -12, -9}};
    const double step = 0.1875;  // sixteenth notes at 80 beats per minute
    const int steps = 8 * 16;
    fixtures::Samples out((size_t)((steps * step + 1.5) * kRate) * 2);
    for (int n = 0; n < steps; n++) {
        const int *chord = chords[(n / 32) % 4];
        static const int order[8] = {0, 1, 2, 3, 4, 3, 2, 1};
        int position = order[n % 8];
        int semitones = chord[position % 3] + 12 * (position / 3);
        double frequency = note_frequency(semitones);
        double pan = 0.5 + 0.4 * sin(n * 0.7);
        size_t start = (size_t)(n * step * kRate), length = (size_t)(1.4 * kRate);
        for (size_t i = 0; i < length && (start + i) * 2 + 1 < out.size(); i++) {
            double value = 9000 * pluck((double)i / kRate, frequency);
            out[(start + i) * 2] = (int16_t)lrint(out[(start + i) * 2] + value * (1 - pan));
            out[(start + i) * 2 + 1] = (int16_t)lrint(out[(start + i) * 2 + 1] + value * pan);
        }
    }
    return out;
}

// Slow sustained chords with a gentle vibrato, one voice per side.
fixtures::Samples chords() {
    static const int progression[4][4] = {
        {-21, -9, -5, -2}, {-26, -14, -10, -7}, {-23, -11, -7, -4}, {-16, -12, -9, -5}};
    const double bar = 2.5;
    fixtures::Samples out((size_t)(4 * 2 * bar * kRate) * 2);
    for (size_t i = 0; i < out.size() / 2; i++) {
        double t = (double)i / kRate;
        int index = (int)(t / bar) % 4;
        double in_bar = fmod(t, bar);
        double envelope = std::min(1.0, in_bar * 8) * std::min(1.0, (bar - in_bar) * 6);
        double left = 0, right = 0;
        for (int v = 0; v < 4; v++) {
            double frequency =
                note_frequency(progression[index][v]) * (1 + 0.003 * sin(2 * M_PI * 5 * t + v));
            double voice = sin(2 * M_PI * frequency * t) * (v == 0 ? 0.5 : 0.3);
            (v % 2 ? right : left) += voice;
            (v % 2 ? left : right) += voice * 0.4;
        }
        out[2 * i] = (int16_t)lrint(left * envelope * 9000);
        out[2 * i + 1] = (int16_t)lrint(right * envelope * 9000);
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 || (strcmp(argv[1], "arpeggio") != 0 && strcmp(argv[1], "chords") != 0)) {
        fprintf(stderr, "usage: mp3ogg_demo_tune arpeggio|chords OUT.wav\n");
        return 2;
    }
    fixtures::Samples tune = strcmp(argv[1], "arpeggio") == 0 ? arpeggio() : chords();
    if (!fixtures::write_wav(argv[2], kRate, 2, tune)) {
        fprintf(stderr, "mp3ogg_demo_tune: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
