// Sequencer and voice state of the AHX synthesizer, and the functions that
// move it: subsong start and step processing (ahx_sequencer.cpp), the tick
// and per-frame voice processing (ahx_tick.cpp, ahx_voice.cpp).
#pragma once

#include <stdint.h>

#include <atomic>

#include "ahx/ahx_song.h"

#define AHX_VOICE_BUFFER 640    // samples of a voice buffer, followed by a copy of the first
#define AHX_MAX_POSITIONS 4096  // the header's 12-bit position count

struct AhxPlayer {
    int position;
    int row;
    int tempo;     // ticks per row
    int row_wait;  // ticks left in the current row
    bool position_changed;
    int jump_position;
    int jump_row;
    bool jump_pending;
    bool jump_by_command;  // the pending jump is a position jump (0xB), not a break or track end
    // Positions played since the subsong started, one bit each: a position
    // jump to one of them can never be left again, so the song has played
    // through.
    uint32_t played[AHX_MAX_POSITIONS / 32];
    int main_volume;
    int32_t noise_seed;  // never reset while the program runs
    // Read by the main thread (at_end, time_text) while the audio thread plays.
    std::atomic<bool> song_ended;
    std::atomic<int> shown_position;  // position and row as of the last tick
    std::atomic<int> shown_row;
};

// Waveform numbers of AhxVoice::waveform.
enum { AHX_TRIANGLE = 0, AHX_SAWTOOTH = 1, AHX_SQUARE = 2, AHX_NOISE = 3 };

struct AhxVoice {
    int out_volume;
    int out_period;
    int8_t buffer[AHX_VOICE_BUFFER + 1];
    int track, transpose;  // track -1: the position is outside the list
    int next_track, next_transpose;
    int32_t envelope;  // level * 256
    int attack_frames, attack_delta;
    int decay_frames, decay_delta;
    int sustain_frames;
    int release_frames, release_delta;
    const AhxInstrument *instrument;
    int playlist_note;
    int track_note;
    int vibrato_period;
    int note_volume;
    int instrument_volume;
    int track_volume;
    bool new_waveform;
    int waveform;
    bool square_changed;
    bool period_changed;
    bool skip_square_init;
    bool fixed_note;
    int volume_slide_up, volume_slide_down;
    int hard_cut_frames;
    bool hard_cut_release;
    int hard_cut_release_frames;
    int32_t slide_speed, slide_period, slide_limit;
    bool slide_on, slide_to_limit;
    int32_t playlist_slide_speed, playlist_slide_period;
    bool playlist_slide_on;
    int vibrato_delay, vibrato_depth, vibrato_speed;
    int vibrato_position;
    bool square_on, square_init;
    int square_wait;
    int square_lower, square_upper;
    int square_position, square_sign;
    bool square_skip_turn;
    bool filter_on, filter_init;
    int filter_wait;
    int filter_lower, filter_upper;
    int filter_position;  // raw value; clamped to 1..63 where the bank is indexed
    int filter_sign;
    bool filter_skip_turn;
    int filter_speed;
    int playlist_position, playlist_wait;
    int playlist_speed;
    int wave_length;  // 0 to 5
    int delay_wait;
    bool delay_on;
    int cut_wait;
    bool cut_on;
    const int8_t *source;
    int32_t audio_period;
    int32_t audio_volume;
    int8_t square_buffer[128];
};

// The sequencer and its four voices. Written by the audio thread inside the
// fill callback, and by the main thread (ahx_start_subsong from play) only
// while no fill is rendering.
extern AhxPlayer ahx_player;
extern AhxVoice ahx_voices[AHX_VOICE_COUNT];

// Starts subsong index (0 = main song); 0 when there is no such subsong.
int ahx_start_subsong(int index);
void ahx_process_step(int voice);
void ahx_start_envelope(AhxVoice *voice);

void ahx_tick(void);
// Notes a position as played since the subsong started.
void ahx_mark_played(int position);
void ahx_process_frame(int voice);
void ahx_playlist_command(AhxVoice *voice, int command, int parameter);
void ahx_build_square(AhxVoice *voice);
void ahx_set_audio(AhxVoice *voice);

// 32-bit two's complement arithmetic, wrapping as the synthesizer defines.
static inline int32_t ahx_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
static inline int32_t ahx_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
static inline int32_t ahx_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
