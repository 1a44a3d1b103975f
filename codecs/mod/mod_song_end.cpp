// The end of a module's song, seen tick by tick. The library's player tick
// runs through here (registered as the library's player), so the position
// each tick enters is known before the tick takes it: the song has played
// through when it runs past its last position (the library then goes on at
// the restart position) or when a jump leads to a position it has already
// played since it started, from where it can only loop for ever.
#include <stdint.h>

#include <atomic>

#include "codecs/mod/mod_codec.h"
#include "codecs/mod/mod_driver.h"

#define MOD_POSITIONS_MAX 65536  // the module record counts positions in 16 bits

// --- State: read and written by the player tick inside the mixer (audio
// thread, under the library's lock), and by the main thread under the same
// lock while no block mixes ----------------------------------------------------
static MODULE *mod_watched = nullptr;
static uint32_t mod_played[MOD_POSITIONS_MAX / 32];  // positions entered since the start
static bool mod_end_mixed = false;                   // the mixer has passed the end...
static uint32_t mod_end_frame = 0;                   // ...at this frame of the song
static std::atomic<int> mod_song_ended{0};           // and it has been delivered
static MikMod_player_t mod_library_tick = nullptr;   // the library's own player tick
// -------------------------------------------------------------------------------

// The position the coming tick enters, or -1 when it stays in its pattern.
// This is the rule of the library's player: a row begins when the tick
// counter reaches the speed; the row after the last of the pattern, or a
// pending jump or break, enters a new position (the jump's own, or the next).
static int mod_position_entered(const MODULE *m) {
    if (m->forbid || m->sngpos < 0 || m->sngpos >= (int)m->numpos) return -1;
    if (m->vbtick + 1 < (int)m->sngspd) return -1;
    int jump = m->posjmp;
    if (jump == 0) {
        int row = m->patpos + (m->pat_repcrazy ? 0 : 1);
        int delay = m->patdly ? m->patdly : m->patdly2;
        if (delay > 1 && row > 0) row--;  // a pattern delay holds the row
        if (m->numrow == 0 || row < (int)m->numrow) return -1;
        jump = 3;  // on to the next position
    }
    int target = m->sngpos + jump - 2;
    return target < 0 ? (int)m->numpos - 1 : target;
}

static bool mod_take_position(int position) {
    uint32_t bit = 1u << (position % 32);
    uint32_t *word = &mod_played[position / 32];
    bool played = (*word & bit) != 0;
    *word |= bit;
    return played;
}

static void mod_watch_tick(void) {
    const MODULE *m = mod_watched;
    if (m != nullptr && !mod_end_mixed) {
        int target = mod_position_entered(m);
        if (target >= 0 && (target >= (int)m->numpos || mod_take_position(target))) {
            mod_end_mixed = true;
            mod_end_frame = mod_driver_frames_mixed();  // this tick's first frame
        }
    }
    mod_library_tick();
}

// The mixer runs ahead of what is delivered: the end counts once the block
// that holds it has gone out, as when the mixer made the block itself.
void mod_song_end_heard(uint32_t frames_delivered) {
    if (mod_end_mixed && (int32_t)(frames_delivered - mod_end_frame) > 0)
        mod_song_ended.store(1, std::memory_order_relaxed);
}

void mod_song_end_register(void) {
    mod_library_tick = MikMod_RegisterPlayer(mod_watch_tick);
}

void mod_song_end_watch(MODULE *module) {
    MikMod_Lock();
    mod_watched = module;
    for (uint32_t &word : mod_played) word = 0;
    mod_end_mixed = false;
    mod_song_ended.store(0, std::memory_order_relaxed);
    MikMod_Unlock();
}

int mod_song_end_reached(void) {
    return mod_song_ended.load(std::memory_order_relaxed);
}
