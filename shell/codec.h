// The codec seam: every kind of music is played by one codec that the shell
// knows only through its PlayerCodec record.
//
// Calling order for one track, all on the main thread ("user_main"):
//   init(0); load(path) -- when it returns 0 nothing else is called for the track;
//   play(); then once per vertical blank at_end() (ADVANCE mode) and time_text();
//   pause() and stop() any number of times on request; finally stop(), end().
// The fill callback that init binds runs on channel 0's audio thread.
#pragma once

#define CODEC_SUFFIX_ENTRIES 50  // 49 suffixes and the terminating zero entry
#define CODEC_SUFFIX_SIZE 4      // three characters and zero padding
#define CODEC_REGISTRY_CAPACITY 16
#define CODEC_TIME_TEXT_SIZE 200

typedef struct PlayerCodec {
    // Prepare for a new track: bind the codec's fill callback to this audio
    // channel (replacing whatever was bound) and stay silent until load/play.
    void (*init)(int channel);
    // Read the track at this full path; nonzero = loaded, 0 = failed. May print
    // the codec's information lines at the console cursor.
    int (*load)(const char *path);
    // Start producing sound from the beginning of the track.
    void (*play)(void);
    // Toggle between paused and playing.
    void (*pause)(void);
    // Stop producing sound; may be followed by pause or another stop.
    void (*stop)(void);
    // Release what load took; channel 0 stays silent afterwards.
    void (*end)(void);
    // Write the position text (zero-terminated, 200-byte buffer). May be null.
    void (*time_text)(char *text);
    // 1 once the track has played to its end. May be null.
    int (*at_end)(void);
    // Up to 49 three-character suffixes, zero padded; the first entry whose
    // first byte is 0 ends the list.
    char suffixes[CODEC_SUFFIX_ENTRIES][CODEC_SUFFIX_SIZE];
} PlayerCodec;

typedef void (*CodecFiller)(PlayerCodec *record);

extern PlayerCodec codec_registry[CODEC_REGISTRY_CAPACITY];
extern int codec_count;
extern PlayerCodec *current_codec;

// Stores operations and copies a suffix list (ending in an empty string entry
// or at count) into the record; the rest of the suffix area is zeroed.
void codec_set_suffixes(PlayerCodec *record, const char *const *suffixes, int count);

// True when the last three characters of file_name equal the entry's first
// three, letters compared without regard to case.
bool suffix_matches(const char *file_name, const char *suffix_entry);

// True when any suffix of any registered codec matches.
bool codec_is_playable(const char *file_name);

// The last registered record with a matching suffix, or null.
PlayerCodec *codec_for_file(const char *file_name);

// Fills records 0 .. in registry order with the shipped codecs and sets
// codec_count. Called once at start-up.
void fill_codec_registry(void);

// The shipped codecs' fillers.
void fill_ahx_codec(PlayerCodec *record);
void fill_mp3_codec(PlayerCodec *record);
void fill_ogg_codec(PlayerCodec *record);
void fill_ym_codec(PlayerCodec *record);
void fill_mod_codec(PlayerCodec *record);
