// Builds AHX song files in memory, field by field, for the tests and the demo
// song: positions, tracks of steps, instruments with their playlists, names.
// Every value is written as given (within its bit field), so broken songs can
// be built as well as good ones.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct AhxBuildStep {
    int note = 0;
    int instrument = 0;
    int command = 0;
    int parameter = 0;
};

struct AhxBuildLine {
    int waveform = 0;  // 0 keep, 1 triangle, 2 sawtooth, 3 square, 4 noise
    int fixed = 0;
    int note = 0;
    int command[2] = {0, 0};
    int parameter[2] = {0, 0};
};

struct AhxBuildInstrument {
    std::string name = "instrument";
    int volume = 64;
    int wave_length = 3;
    int filter_speed = 0;
    int attack_frames = 1, attack_volume = 64;
    int decay_frames = 0, decay_volume = 64;
    int sustain_frames = 0;
    int release_frames = 0, release_volume = 64;
    int filter_lower = 0, filter_upper = 0;
    int vibrato_delay = 0, vibrato_depth = 0, vibrato_speed = 0;
    int hard_cut_release = 0, hard_cut_frames = 0;
    int square_lower = 0, square_upper = 0, square_speed = 0;
    int playlist_speed = 1;
    std::vector<AhxBuildLine> playlist;
};

struct AhxSongBuilder {
    int version = 1;
    int speed_multiplier = 1;
    bool empty_track_zero = false;
    int restart_position = 0;
    int track_length = 16;
    std::string title = "test song";
    std::vector<int> subsong_starts;
    // Per position and voice: track number and transpose.
    struct Position {
        int track[4] = {0, 0, 0, 0};
        int transpose[4] = {0, 0, 0, 0};
    };
    std::vector<Position> positions;
    std::vector<std::vector<AhxBuildStep>> tracks;  // track 0 first
    std::vector<AhxBuildInstrument> instruments;    // instrument 1 first

    // Adds a track of track_length empty steps and returns its number.
    int add_track();
    // The step at a row of a track, growing the track list as needed.
    AhxBuildStep &step(int track, int row);
    // Adds a position naming the four voices' tracks (transposes 0).
    Position &add_position(int t0, int t1, int t2, int t3);
    // Adds an instrument and returns its number (1 for the first).
    int add_instrument(const AhxBuildInstrument &instrument);

    // The file's bytes.
    std::vector<uint8_t> bytes() const;
};

// A note number from a name such as "C-2" or "A#3": 1 is C-1, 60 is B-5.
int ahx_note(const char *name);
