// The demo track: four bars of A minor, F, C and G per pattern at speed 6 and
// tempo 125 (a row is a sixteenth note at 125 beats a minute). Order: intro,
// two melodies twice, and a fading final chord.
#include <math.h>

#include <algorithm>

#include "tools/mod/mod_writer.h"

// Playback rate of a sample at C-2 (period 428) on a PAL Amiga: 3546895 / 428.
static const double modgen_c2_rate = 8287.0;
static const double modgen_pi = 3.14159265358979323846;

enum ModgenDemoSample { KICK = 1, SNARE, HAT, BASS, LEAD, ARP, CREDIT };
enum ModgenDemoChannel { DRUMS = 0, BASSLINE = 1, MELODY = 2, CHORDS = 3 };

// Deterministic noise for the drums (a 32-bit linear congruential generator).
static int modgen_noise(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    return (int)(state >> 24) - 128;
}

static ModgenSample modgen_one_shot(const char *name, std::vector<int8_t> data, int volume) {
    ModgenSample sample;
    sample.name = name;
    sample.data = std::move(data);
    sample.volume = volume;
    return sample;
}

static ModgenSample modgen_looped(const char *name, std::vector<int8_t> cycle, int volume) {
    ModgenSample sample = modgen_one_shot(name, std::move(cycle), volume);
    sample.loop_length = (int)sample.data.size();
    return sample;
}

// A sine falling from 140 Hz to 45 Hz under a quick decay, played at C-2.
static std::vector<int8_t> modgen_kick(void) {
    std::vector<int8_t> data(1600);
    double phase = 0;
    for (size_t i = 0; i < data.size(); i++) {
        double t = i / modgen_c2_rate;
        double frequency = 45 + 95 * exp(-t * 30);
        phase += 2 * modgen_pi * frequency / modgen_c2_rate;
        data[i] = (int8_t)lround(120 * exp(-t * 9) * sin(phase));
    }
    return data;
}

// Noise over a 180 Hz body, decaying over a fifth of a second.
static std::vector<int8_t> modgen_snare(void) {
    std::vector<int8_t> data(1800);
    uint32_t state = 0x5eed;
    for (size_t i = 0; i < data.size(); i++) {
        double t = i / modgen_c2_rate;
        double body = 40 * sin(2 * modgen_pi * 180 * t) * exp(-t * 25);
        double noise = 0.7 * modgen_noise(state) * exp(-t * 14);
        data[i] = (int8_t)lround(std::clamp(body + noise, -127.0, 127.0));
    }
    return data;
}

static std::vector<int8_t> modgen_hat(void) {
    std::vector<int8_t> data(500);
    uint32_t state = 0xbeef;
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (int8_t)lround(0.8 * modgen_noise(state) * exp(-(double)i / 90));
    return data;
}

struct ModgenChord {
    int bass_note;   // octave 1
    int chord_note;  // root for the arpeggio
    int arpeggio;    // semitones of the third and fifth: 0x37 minor, 0x47 major
};

// A minor, F, C, G.
static const ModgenChord modgen_progression[4] = {
    {9, 21, 0x37}, {5, 17, 0x47}, {12, 24, 0x47}, {7, 19, 0x47}};

struct ModgenNote {
    int row;
    int note;
};

static const ModgenNote modgen_melody_one[] = {
    {0, 28},  {4, 26},  {6, 24},  {8, 21},  {12, 24}, {16, 21}, {20, 24}, {24, 29},
    {28, 28}, {32, 31}, {36, 28}, {40, 26}, {44, 24}, {48, 26}, {52, 23}, {56, 19},
};

static const ModgenNote modgen_melody_two[] = {
    {0, 33},  {4, 31},  {8, 28},  {10, 26}, {12, 28}, {16, 24}, {20, 21}, {24, 24}, {26, 26},
    {28, 29}, {32, 28}, {36, 31}, {40, 28}, {44, 24}, {48, 26}, {52, 28}, {56, 23}, {60, 26},
};

static void modgen_put(ModgenPattern &pattern, int row, int channel, ModgenCell cell) {
    pattern.cells[row][channel] = cell;
}

static void modgen_add_drums(ModgenPattern &pattern, bool full) {
    for (int bar = 0; bar < 4; bar++) {
        int base = bar * 16;
        modgen_put(pattern, base + 0, DRUMS, {KICK, 12});
        modgen_put(pattern, base + 8, DRUMS, {KICK, 12});
        for (int hat : {2, 6, 10, 14}) modgen_put(pattern, base + hat, DRUMS, {HAT, 24});
        if (!full) continue;
        modgen_put(pattern, base + 4, DRUMS, {SNARE, 12});
        modgen_put(pattern, base + 12, DRUMS, {SNARE, 12});
        if (bar == 3) modgen_put(pattern, base + 15, DRUMS, {SNARE, 14});
    }
}

static void modgen_add_harmony(ModgenPattern &pattern) {
    for (int bar = 0; bar < 4; bar++) {
        const ModgenChord &chord = modgen_progression[bar];
        int base = bar * 16;
        const int bass_rows[] = {0, 4, 6, 8, 12, 14};
        const int bass_steps[] = {0, 0, 12, 0, 0, 7};
        for (int i = 0; i < 6; i++)
            modgen_put(pattern, base + bass_rows[i], BASSLINE,
                       {BASS, chord.bass_note + bass_steps[i]});
        // The arpeggio effect lasts one row, so every row of the bar repeats it.
        modgen_put(pattern, base, CHORDS, {ARP, chord.chord_note, MODGEN_ARPEGGIO, chord.arpeggio});
        for (int row = 1; row < 16; row++)
            modgen_put(pattern, base + row, CHORDS,
                       {0, MODGEN_NO_NOTE, MODGEN_ARPEGGIO, chord.arpeggio});
    }
}

template <size_t N>
static void modgen_add_melody(ModgenPattern &pattern, const ModgenNote (&melody)[N]) {
    for (const ModgenNote &note : melody) modgen_put(pattern, note.row, MELODY, {LEAD, note.note});
}

// The final A minor chord: two bars, fading out from the second beat (a
// channel takes one effect a row, so the arpeggio gives way to the slide).
static ModgenPattern modgen_ending(void) {
    ModgenPattern pattern{};
    modgen_put(pattern, 0, DRUMS, {KICK, 12});
    modgen_put(pattern, 0, BASSLINE, {BASS, 9});
    modgen_put(pattern, 0, MELODY, {LEAD, 21});
    modgen_put(pattern, 0, CHORDS, {ARP, 21, MODGEN_ARPEGGIO, 0x37});
    for (int row = 1; row < 32; row++) {
        bool fading = row >= 4;
        for (int channel : {BASSLINE, MELODY})
            if (fading)
                modgen_put(pattern, row, channel, {0, MODGEN_NO_NOTE, MODGEN_VOLUME_SLIDE, 0x02});
        modgen_put(pattern, row, CHORDS,
                   fading ? ModgenCell{0, MODGEN_NO_NOTE, MODGEN_VOLUME_SLIDE, 0x01}
                          : ModgenCell{0, MODGEN_NO_NOTE, MODGEN_ARPEGGIO, 0x37});
    }
    modgen_put(pattern, 31, DRUMS, {0, MODGEN_NO_NOTE, MODGEN_PATTERN_BREAK, 0});
    return pattern;
}

ModgenSong modgen_demo_song() {
    ModgenSong song;
    song.title = "Sonavel Demo";
    song.samples = {
        modgen_one_shot("kick drum", modgen_kick(), 56),
        modgen_one_shot("snare", modgen_snare(), 48),
        modgen_one_shot("closed hat", modgen_hat(), 28),
        modgen_looped("saw bass", modgen_saw_cycle(64, 100), 46),
        modgen_looped("square lead", modgen_square_cycle(64, 60), 34),
        modgen_looped("triangle arp", modgen_triangle_cycle(32, 100), 26),
        modgen_one_shot("made for sonavel", {}, 0),
    };
    ModgenPattern intro{}, first{}, second{};
    modgen_add_drums(intro, false);
    modgen_add_harmony(intro);
    first = intro;
    modgen_add_drums(first, true);
    second = first;
    modgen_add_melody(first, modgen_melody_one);
    modgen_add_melody(second, modgen_melody_two);
    song.patterns = {intro, first, second, modgen_ending()};
    song.order = {0, 1, 2, 1, 2, 3};
    return song;
}
