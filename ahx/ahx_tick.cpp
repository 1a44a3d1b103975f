// The sequencer's clock: begins rows, runs the four voices, ends rows with
// their jumps and breaks, and hands the voices' results to the mixer.
#include "ahx/ahx_player.h"

// Takes each voice's track and transpose for the current and the following
// position; a position outside the list reads as empty rows, transpose 0.
static void ahx_fetch_position(void) {
    AhxPlayer &p = ahx_player;
    int next = ahx_add(p.position, 1);
    if (next == ahx_song.position_count) next = 0;
    const AhxPosition *current = ahx_song_position(p.position);
    const AhxPosition *following = ahx_song_position(next);
    for (int v = 0; v < AHX_VOICE_COUNT; v++) {
        AhxVoice &voice = ahx_voices[v];
        voice.track = current != nullptr ? current->track[v] : -1;
        voice.transpose = current != nullptr ? current->transpose[v] : 0;
        voice.next_track = following != nullptr ? following->track[v] : -1;
        voice.next_transpose = following != nullptr ? following->transpose[v] : 0;
    }
    p.position_changed = false;
}

void ahx_mark_played(int position) {
    if (static_cast<unsigned>(position) < AHX_MAX_POSITIONS)
        ahx_player.played[position / 32] |= 1u << (position % 32);
}

static bool ahx_was_played(int position) {
    return static_cast<unsigned>(position) < AHX_MAX_POSITIONS &&
           (ahx_player.played[position / 32] & (1u << (position % 32))) != 0;
}

static void ahx_end_row(void) {
    AhxPlayer &p = ahx_player;
    if (!p.jump_pending) {
        p.row++;
        if (p.row >= ahx_song.track_length) {
            p.jump_position = ahx_add(p.position, 1);
            p.jump_row = 0;
            p.jump_pending = true;
        }
    }
    if (p.jump_pending) {
        p.jump_pending = false;
        bool by_command = p.jump_by_command;
        p.jump_by_command = false;
        p.row = p.jump_row;
        p.jump_row = 0;
        p.position = p.jump_position;
        p.jump_position = 0;
        // A wrapped (negative) target from endless 0xB chains counts as past the end too.
        if (static_cast<unsigned>(p.position) >= static_cast<unsigned>(ahx_song.position_count)) {
            p.song_ended.store(true, std::memory_order_relaxed);
            p.position = ahx_song.restart_position;
        } else if (by_command && ahx_was_played(p.position)) {
            // A jump back into what has been played: the song loops from
            // here for ever, so it has played through. The sound goes on.
            p.song_ended.store(true, std::memory_order_relaxed);
        }
        ahx_mark_played(p.position);
        p.position_changed = true;
    }
}

void ahx_tick(void) {
    AhxPlayer &p = ahx_player;
    if (p.row_wait <= 0) {
        if (p.position_changed) ahx_fetch_position();
        for (int v = 0; v < AHX_VOICE_COUNT; v++) ahx_process_step(v);
        p.row_wait = p.tempo;
        // At tempo 0 the row never ends: the song stands here for ever, so it
        // has played through (jingles stop this way).
        if (p.tempo == 0) p.song_ended.store(true, std::memory_order_relaxed);
    }
    for (int v = 0; v < AHX_VOICE_COUNT; v++) ahx_process_frame(v);
    if (p.tempo > 0) {
        p.row_wait--;
        if (p.row_wait <= 0) ahx_end_row();
    }
    for (AhxVoice &voice : ahx_voices) ahx_set_audio(&voice);
    p.shown_position.store(p.position, std::memory_order_relaxed);
    p.shown_row.store(p.row, std::memory_order_relaxed);
}
