// The YM player library: plays YM chip-music files (YM2!, YM3!, YM3b, YM5!,
// YM6!, the MIX1 digi-mix and the YMT1/YMT2 sample trackers, plain or packed
// with LHA) as mono signed 16-bit samples.
//
// A music object is used by one thread at a time; the caller keeps compute
// and the other operations from overlapping. compute neither allocates nor
// blocks.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct YmMusic YmMusic;

// Filled by ym_music_get_info; the texts belong to the music object and stay
// valid until the next load or destroy.
struct YmMusicInfo {
    const char *song_name;
    const char *song_author;
    const char *song_comment;
    const char *song_type;    // the variant, e.g. "YM 5"
    const char *song_player;  // which of the library's players runs it
    int duration_seconds;     // whole seconds; 0 when the music has no frame rate
};

// A music object rendering at replay_rate Hz (8000..96000), looping off, with
// nothing loaded. Null when out of memory or for an unusable rate.
YmMusic *ym_music_create(uint32_t replay_rate);

// Reads a file's bytes (plain or LHA packed). True when they were understood.
// A new load replaces what was loaded; the music then stands at its start,
// paused. file_name, which may be null, titles songs whose format carries no
// title. The bytes are not kept.
bool ym_music_load_memory(YmMusic *music, const void *data, size_t size, const char *file_name);

void ym_music_get_info(YmMusic *music, YmMusicInfo *info);

// With looping on, the music restarts at its loop point after its end.
void ym_music_set_loop_mode(YmMusic *music, bool loop);

// True once the music has reached its end: over (looping off), or started
// again at its loop point (looping on). A load or stop clears it.
bool ym_music_has_ended(YmMusic *music);

// Lifts the pause: compute advances the music from where it stands.
void ym_music_play(YmMusic *music);

// Writes count mono samples to buffer and advances the music by count samples.
// False once the music is over (or nothing is loaded), the samples being
// silence then; true otherwise, also while paused (silence).
bool ym_music_compute(YmMusic *music, int16_t *buffer, size_t count);

// Milliseconds since the start of the music; 0 when it has no frame rate.
uint32_t ym_music_position_ms(YmMusic *music);

// Pauses and returns to the start.
void ym_music_stop(YmMusic *music);

// Releases the object and all it holds; null is accepted and does nothing.
void ym_music_destroy(YmMusic *music);
