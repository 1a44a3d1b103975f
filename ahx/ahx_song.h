// The AHX song model: everything the sequencer and the voices read from a
// song file, as owned copies. The loader keeps the file's values as they are;
// values the format does not bound (tracks above highest_track, instruments
// above instrument_count, wave_length above 5, ...) are made safe where the
// sequencer and the voices use them.
#pragma once

#define AHX_VOICE_COUNT 4
#define AHX_HEADER_SIZE 14
#define AHX_INSTRUMENT_HEADER_SIZE 22

struct AhxStep {
    int note;        // 0 to 63, 0 = no note
    int instrument;  // 0 to 63, 0 = no instrument
    int command;     // 0 to 15
    int parameter;   // 0 to 255
};

struct AhxPosition {
    int track[AHX_VOICE_COUNT];      // 0 to 255
    int transpose[AHX_VOICE_COUNT];  // -128 to 127
};

struct AhxPlaylistEntry {
    int note;      // 0 to 63, 0 = no note
    int fixed;     // 0 or 1
    int waveform;  // 0 keeps the current one, 1 triangle, 2 sawtooth, 3 square, 4 noise
    int command[2];
    int parameter[2];
};

struct AhxInstrument {
    char *name;
    int volume;
    int filter_speed;  // 0 to 63
    int wave_length;   // as stored: 0 to 7
    int attack_frames, attack_volume;
    int decay_frames, decay_volume;
    int sustain_frames;
    int release_frames, release_volume;
    int filter_lower;  // 0 to 127
    int filter_upper;  // 0 to 63
    int vibrato_delay, vibrato_depth, vibrato_speed;
    int hard_cut_release, hard_cut_frames;
    int square_lower, square_upper, square_speed;
    int playlist_speed;
    int playlist_length;
    AhxPlaylistEntry *playlist;
};

struct AhxSong {
    char *title;
    int restart_position;
    int position_count;
    int track_length;
    int highest_track;
    int instrument_count;
    int subsong_count;
    int version;
    int speed_multiplier;  // 1 to 4
    bool empty_track_zero;
    int *subsong_starts;         // subsong_count entries (subsongs 1 and up)
    AhxPosition *positions;      // position_count entries
    AhxStep **tracks;            // highest_track + 1 tracks of track_length steps
    AhxInstrument *instruments;  // indexed 1 to instrument_count; entry 0 unused
};

// The one song the codec holds, written by load and end on the main thread and
// read by the audio thread only while the codec is playing.
extern AhxSong ahx_song;
extern bool ahx_song_held;

// The largest file taken. Everything the format counts is bounded (4095
// positions, 256 tracks of 255 rows, 255 instruments of 255 playlist entries:
// under 500 kB in all) and real names are short, so a larger file is refused
// unread, as a damaged one is.
#define AHX_FILE_LIMIT (1024 * 1024)

// Reads the file at path into the song model. 1 = ready for play, 0 = not
// (nothing held afterwards).
int ahx_load_song(const char *path);

// Builds the song model from a whole file in memory and prints the five
// information lines; false (with a partial model left for ahx_release_song)
// when the file is refused.
bool ahx_parse_song(const unsigned char *bytes, int length);

// Frees everything the model owns; harmless when no song is held.
void ahx_release_song(void);

// The step at a row of a track; an empty step for a track or row that the song
// does not have.
const AhxStep *ahx_song_step(int track, int row);

// The entry of a position; null for a position outside the list.
const AhxPosition *ahx_song_position(int position);

// The instrument with this number; null for 0 and numbers above the count.
const AhxInstrument *ahx_song_instrument(int number);
