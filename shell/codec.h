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

// A codec's filler stores its operations and suffixes into a record; the
// shell's registry calls it once at start-up.
typedef void (*CodecFiller)(PlayerCodec *record);

// A library's text for an information line, or "" where the library gives
// none: a null text must never reach a "%s".
static inline const char *codec_text(const char *text) {
    return text != nullptr ? text : "";
}

// Copies a suffix list (ending in an empty string entry or at count) into the
// record; the rest of the suffix area is zeroed.
void codec_set_suffixes(PlayerCodec *record, const char *const *suffixes, int count);
