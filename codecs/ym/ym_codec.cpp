// The YM codec: YM chip-music files through the YM player library. load
// creates and loads the music object; the fill callback asks it for 1024 mono
// samples per block and widens them in place to stereo frames.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "codecs/ym/ym_entry.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "platform/file_read.h"
#include "platform/mono_to_stereo.h"
#include "platform/sema_lock.h"
#include "shell/codec.h"
#include "ym/ym_music.h"

#define YM_REPLAY_RATE AUDIO_SAMPLE_RATE

// ---- State -------------------------------------------------------------
// Flags crossing threads without the lock:
//   ym_playing       written by the main thread (init, play, pause, stop);
//                    read once at the start of every block.
//   ym_end_reached   set by the audio thread once the music has reached its
//                    end (it goes on from its loop frame), cleared by load;
//                    read by at_end.
//   ym_position_ms   published by the audio thread after every block, reset
//                    by load; read by time_text without waiting for a block.
static std::atomic<int> ym_playing{0};
static std::atomic<int> ym_end_reached{0};
static std::atomic<uint32_t> ym_position_ms{0};
static int ym_channel = 0;  // main thread only

// The music object is guarded by ym_music_lock: the audio thread holds it
// while one block is computed; init, load and end take it on the main thread
// to publish or withdraw the object, so end never destroys it mid-block.
static SemaLock ym_music_lock("ym_music");
static YmMusic *ym_music = nullptr;
static YmMusicInfo ym_info;  // main thread only; its texts live in ym_music
// ------------------------------------------------------------------------

// Withdraws the music object from the audio thread and releases it.
static void ym_release_music(void) {
    YmMusic *music;
    {
        SemaLockHold hold(ym_music_lock);
        music = ym_music;
        ym_music = nullptr;
    }
    if (music != nullptr) {
        ym_music_stop(music);
        ym_music_destroy(music);
    }
}

static void ym_fill(void *buffer, unsigned int frame_count) {
    int16_t *samples = static_cast<int16_t *>(buffer);
    if (!ym_playing.load(std::memory_order_relaxed)) {
        memset(samples, 0, size_t(frame_count) * 2 * sizeof *samples);
        return;
    }
    bool more = false;
    {
        SemaLockHold hold(ym_music_lock);
        if (ym_music != nullptr) {
            more =
                ym_music_compute(ym_music, samples, frame_count) && !ym_music_has_ended(ym_music);
            ym_position_ms.store(ym_music_position_ms(ym_music), std::memory_order_relaxed);
        } else {
            memset(samples, 0, size_t(frame_count) * sizeof *samples);
        }
    }
    if (!more) ym_end_reached.store(1, std::memory_order_relaxed);
    audio_mono_to_stereo(samples, samples, frame_count);
}

static void ym_init(int channel) {
    ym_channel = channel;
    ym_playing.store(0, std::memory_order_relaxed);
    audio_set_channel_callback(channel, ym_fill);
    ym_release_music();  // a music object left by a load that was never ended
}

// Larger files are refused: no YM song comes near it.
#define YM_MAX_FILE_SIZE (16u * 1024u * 1024u)

// Reads the whole file and hands its bytes to the library; a file that cannot
// be read in full is refused.
// A file the library cannot read is refused without a word; one whose data
// does not fit in memory says so, as the other codecs' blocks do.
static bool ym_load_file(YmMusic *music, const char *path) {
    const FileReadOptions options = {YM_MAX_FILE_SIZE, 0, false};
    FileBlock file;
    FileReadResult read = read_whole_file(path, options, &file);
    if (read == FILE_READ_NO_MEMORY) console_printf("Error allocing\n");
    if (read != FILE_READ_OK) return false;
    bool loaded = ym_music_load_memory(music, file.data, file.size, path);
    free(file.data);
    if (!loaded && ym_music_short_of_memory(music)) console_printf("Error allocing\n");
    return loaded;
}

static int ym_load(const char *path) {
    ym_end_reached.store(0, std::memory_order_relaxed);
    ym_position_ms.store(0, std::memory_order_relaxed);
    ym_release_music();
    YmMusic *music = ym_music_create(YM_REPLAY_RATE);
    if (music == nullptr) return 0;
    if (!ym_load_file(music, path)) {
        ym_music_destroy(music);
        return 0;
    }
    ym_music_get_info(music, &ym_info);
    // At its end the music goes on from its loop frame, as the other kinds
    // go on; the end is still reported once it has been reached.
    ym_music_set_loop_mode(music, true);
    ym_music_play(music);  // lifts the library's pause; ym_playing keeps it silent
    {
        SemaLockHold hold(ym_music_lock);
        ym_music = music;
    }
    int duration = ym_info.duration_seconds;
    console_lock();
    console_printf("\n\n");
    console_printf("Name.....: %s\n", codec_text(ym_info.song_name));
    console_printf("Author...: %s\n", codec_text(ym_info.song_author));
    console_printf("Comment..: %s\n", codec_text(ym_info.song_comment));
    console_printf("Duration.: %d:%02d\n", duration / 60, duration % 60);
    console_unlock();
    return 1;
}

// A second play while playing changes nothing.
static void ym_play(void) {
    int expected = 0;
    ym_playing.compare_exchange_strong(expected, 1, std::memory_order_relaxed);
}

static void ym_pause(void) {
    ym_playing.fetch_xor(1, std::memory_order_relaxed);
}

// The library is not told, so a later pause resumes where the music stood.
static void ym_stop(void) {
    ym_playing.store(0, std::memory_order_relaxed);
}

static void ym_end(void) {
    ym_stop();
    audio_set_channel_callback(ym_channel, nullptr);
    ym_release_music();
}

// Unsigned arithmetic; the minutes (at most 71582) always fit an int.
static void ym_time_text(char *text) {
    uint32_t seconds = ym_position_ms.load(std::memory_order_relaxed) / 1000u;
    snprintf(text, CODEC_TIME_TEXT_SIZE, "%d:%02d", int(seconds / 60u), int(seconds % 60u));
}

static int ym_at_end(void) {
    return ym_end_reached.load(std::memory_order_relaxed) ? 1 : 0;
}

void fill_ym_codec(PlayerCodec *record) {
    static const char *const suffixes[] = {".ym"};
    record->init = ym_init;
    record->load = ym_load;
    record->play = ym_play;
    record->pause = ym_pause;
    record->stop = ym_stop;
    record->end = ym_end;
    record->time_text = ym_time_text;
    record->at_end = ym_at_end;
    codec_set_suffixes(record, suffixes, 1);
}
