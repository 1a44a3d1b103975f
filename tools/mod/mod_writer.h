// Writes small four-channel ProTracker modules ("M.K.") for the module codec's
// fixtures and for the demo track, so every byte of them can be explained.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#define MODGEN_CHANNELS 4
#define MODGEN_ROWS 64
#define MODGEN_MAX_SAMPLES 31
#define MODGEN_MAX_POSITIONS 128
#define MODGEN_NOTES 36  // C-1 .. B-3, the three octaves of the tracker
#define MODGEN_NO_NOTE (-1)

// ProTracker effect numbers the generator uses.
#define MODGEN_ARPEGGIO 0x0
#define MODGEN_VOLUME_SLIDE 0xA
#define MODGEN_POSITION_JUMP 0xB
#define MODGEN_SET_VOLUME 0xC
#define MODGEN_PATTERN_BREAK 0xD
#define MODGEN_SET_SPEED 0xF

struct ModgenSample {
    std::string name;          // up to 22 characters
    std::vector<int8_t> data;  // signed 8-bit; an odd length is padded with a zero
    int volume = 64;           // 0 .. 64
    int loop_start = 0;        // in bytes, even
    int loop_length = 0;       // in bytes, even; below 4 means no loop
};

struct ModgenCell {
    int sample = 0;             // 0 = none, else 1 .. 31
    int note = MODGEN_NO_NOTE;  // 0 = C-1 .. 35 = B-3
    int effect = 0;
    int param = 0;
};

struct ModgenPattern {
    ModgenCell cells[MODGEN_ROWS][MODGEN_CHANNELS];
};

struct ModgenSong {
    std::string title;                  // up to 20 characters
    std::vector<ModgenSample> samples;  // samples 1 .. up to 31
    std::vector<ModgenPattern> patterns;
    std::vector<int> order;  // pattern index per position, 1 .. 128 positions
};

// The module's bytes; empty when the song breaks a format limit.
std::vector<uint8_t> modgen_encode(const ModgenSong &song);
// Writes the encoded song; false when it cannot be encoded or written.
bool modgen_write(const char *path, const ModgenSong &song);

// One looped cycle of a waveform, length bytes long.
std::vector<int8_t> modgen_square_cycle(int length, int amplitude);
std::vector<int8_t> modgen_saw_cycle(int length, int amplitude);
std::vector<int8_t> modgen_triangle_cycle(int length, int amplitude);

// The demo track: a short piece in A minor for drums, bass, lead and an arpeggio.
ModgenSong modgen_demo_song();

// A fixture: one loud looped square on channel 1 sounding from the first row;
// `positions` positions of `rows` rows each at `speed` ticks a row. The last
// row of the last position jumps back to position 0, so a player that loops
// songs would start again; `sample_count` named samples (at least 1).
ModgenSong modgen_fixture_song(int positions, int rows, int speed, int sample_count);
