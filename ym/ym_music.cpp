// The library's operations: a music object holds one song, the player that
// fits its kind and the play state. Everything compute needs is set up by load.
#include "ym/ym_music.h"

#include <string.h>

#include <new>

#include "ym/ym_muldiv.h"
#include "ym/ym_player.h"
#include "ym/ym_sampler.h"
#include "ym/ym_song.h"

// Rates outside these bounds, both ends included in the range, make ym_music_create return null.
#define YM_MIN_REPLAY_RATE 8000u
#define YM_MAX_REPLAY_RATE 96000u

// Loading by path lives in ym_music_file.cpp, the one part that needs the
// console's file services.
struct YmMusic {
    uint32_t replay_rate;
    bool loaded;
    bool paused;
    bool looping;
    // Set by compute when a render falls short; it stays set until a rewind clears it.
    bool over;
    YmSong song;
    YmRegisterPlayer player;
    YmSampler sampler;
};

YmMusic *ym_music_create(uint32_t replay_rate) {
    if (replay_rate < YM_MIN_REPLAY_RATE || replay_rate > YM_MAX_REPLAY_RATE) return nullptr;
    // The parentheses zero the plain fields, so loaded, looping and over start false.
    YmMusic *music = new (std::nothrow) YmMusic();
    if (music == nullptr) return nullptr;
    music->replay_rate = replay_rate;
    music->paused = true;
    return music;
}

void ym_music_destroy(YmMusic *music) {
    delete music;
}

// Back to the first frame, paused.
static void ym_music_rewind(YmMusic *music) {
    // Pause and end flag are reset even with nothing loaded; the player itself is only started for
    // a loaded song, as it takes its rates from it.
    music->paused = true;
    music->over = false;
    if (!music->loaded) return;
    if (music->song.kind == YM_KIND_REGISTERS)
        ym_player_start(&music->player, &music->song, music->replay_rate);
    else
        ym_sampler_start(&music->sampler, &music->song, music->replay_rate);
}

bool ym_music_load_memory(YmMusic *music, const void *data, size_t size, const char *file_name) {
    if (music == nullptr) return false;
    // Cleared before the song is overwritten in place: the player keeps a pointer to it and must
    // not run on a half-read one.
    music->loaded = false;
    const char *error = nullptr;
    // Where the C++ library reports a failed allocation by exception (the
    // host), it becomes the song's error; the console's build has none, and
    // there a failed allocation ends the program.
#if defined(__cpp_exceptions)
    try {
        error = ym_song_read(static_cast<const uint8_t *>(data), size, file_name, &music->song);
    } catch (const std::bad_alloc &) {
        error = "Out of memory";
    }
#else
    error = ym_song_read(static_cast<const uint8_t *>(data), size, file_name, &music->song);
#endif
    if (error != nullptr) {
        // Drops whatever the failed read left behind, so that get_info does not show it.
        music->song = YmSong();
        ym_music_rewind(music);
        return false;
    }
    // Must precede the rewind, which skips starting the player while this is false.
    music->loaded = true;
    ym_music_rewind(music);
    return true;
}

void ym_music_get_info(YmMusic *music, YmMusicInfo *info) {
    if (music == nullptr || info == nullptr) return;
    const YmSong &song = music->song;
    info->song_name = song.title.c_str();
    info->song_author = song.author.c_str();
    info->song_comment = song.comment.c_str();
    info->song_type = song.type_name;
    info->song_player = song.player_name;
    // Integer division drops the started second: 2999 frames at 50 per second give 59.
    info->duration_seconds =
        (music->loaded && song.has_time) ? int(song.frame_count / song.frame_rate) : 0;
}

void ym_music_set_loop_mode(YmMusic *music, bool loop) {
    // Passed on at each compute, so a change counts at the next end reached; once over is set,
    // only a stop or load gets the music going again.
    if (music != nullptr) music->looping = loop;
}

bool ym_music_has_ended(YmMusic *music) {
    if (music == nullptr || !music->loaded) return false;
    if (music->over) return true;
    return music->song.kind == YM_KIND_REGISTERS ? music->player.restarts > 0
                                                 : music->sampler.restarts > 0;
}

void ym_music_play(YmMusic *music) {
    if (music != nullptr) music->paused = false;
}

void ym_music_stop(YmMusic *music) {
    if (music != nullptr) ym_music_rewind(music);
}

bool ym_music_compute(YmMusic *music, int16_t *buffer, size_t count) {
    if (music == nullptr || !music->loaded || music->over) {
        if (buffer) memset(buffer, 0, count * sizeof *buffer);
        return false;
    }
    if (music->paused) {
        memset(buffer, 0, count * sizeof *buffer);
        return true;
    }
    size_t done = music->song.kind == YM_KIND_REGISTERS
                      ? ym_player_render(&music->player, buffer, count, music->looping)
                      : ym_sampler_render(&music->sampler, buffer, count, music->looping);
    // A short render means the song ended inside this buffer. With count 1024 and done 300, the
    // last 724 samples are zeroed and the result is still true; the next call returns false. An
    // end exactly on the buffer's edge is noticed one call later, with done 0.
    if (done < count) {
        memset(buffer + done, 0, (count - done) * sizeof *buffer);
        music->over = true;
        return done > 0;
    }
    return true;
}

uint32_t ym_music_position_ms(YmMusic *music) {
    if (music == nullptr || !music->loaded || !music->song.has_time) return 0;
    // Moves in whole frames: frame 151 at 50 per second gives 3020 ms. Looping takes it back to
    // the loop frame's time.
    if (music->song.kind == YM_KIND_REGISTERS)
        return ym_muldiv(ym_player_frame(&music->player), 1000, music->song.frame_rate);
    return ym_sampler_position_ms(&music->sampler);
}
