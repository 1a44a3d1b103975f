// A scriptable codec for the player's tests, registered only in the test
// player. What a track does is written in the track file itself, as words:
//   fail                 load refuses the track
//   end_after_polls N    at_end returns 1 from its Nth call on
//   crash_after_polls N  time_text faults at its Nth call (a main thread fault
//                        while the track sounds)
//   print_from_fill      the fill callback prints a line on row 16 every block
//   crash_in_fill N      the fill callback faults in its Nth sounding block (an
//                        audio thread fault; that thread then ends)
//   wide_time_calls N    time_text gives a nine-character text ("00:100:01") for
//                        its first N calls, then an eight-character one
// A file named ms0:/PSP/MUSIC/no-audio makes the registry fill take every
// hardware audio channel first, so the audio service cannot start.
// Every operation is appended to the file named by SONAVEL_TEST_CODEC_LOG,
// one line each ("A init 0", "A load ms0:/...", "B stop"), so tests can check
// the calling order. Record A has every operation; record B has no time_text
// and no at_end.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform/audio.h"
#include "platform/console.h"
#include "sce/audio.h"
#include "sce/io.h"
#include "shell/codec_registry.h"

#define TEST_SOUND_LEVEL 0x1000
#define TEST_TRACK_FILE_MAX 512

// Track settings: written by load on the main thread.
static int test_end_after_polls = 0;
static int test_crash_after_polls = 0;
static int test_wide_time_calls = 0;
static std::atomic<bool> test_print_from_fill{false};
static std::atomic<int> test_crash_in_fill{0};
// Main thread only: the record in use ("A" or "B"), and counts of at_end and
// time_text calls for this track.
static const char *test_record = "A";
static int test_polls = 0;
static int test_time_calls = 0;
// Shared with the fill callback on the audio thread.
static std::atomic<bool> test_playing{false};
static std::atomic<bool> test_paused{false};
// Counted by the fill callback, reset by load: the blocks that sounded.
static std::atomic<int> test_sounding_blocks{0};

static void test_log(const char *operation, const char *argument) {
    const char *log_path = getenv("SONAVEL_TEST_CODEC_LOG");
    if (log_path == nullptr) return;
    FILE *log = fopen(log_path, "a");
    if (log == nullptr) return;
    if (argument != nullptr)
        fprintf(log, "%s %s %s\n", test_record, operation, argument);
    else
        fprintf(log, "%s %s\n", test_record, operation);
    fclose(log);
}

// Faults on purpose; kept out of the sanitizers' view so the fault reaches
// the crash trap as it would on the console. The pointer is read at run time,
// so the compiler cannot see the write as always wrong.
static int *volatile test_nowhere = nullptr;
__attribute__((noinline, no_sanitize("address", "undefined"))) static void test_fault(void) {
    *test_nowhere = 1;
}

static void test_fill(void *buffer, unsigned int frame_count) {
    short *samples = static_cast<short *>(buffer);
    bool sounding = test_playing.load(std::memory_order_relaxed) &&
                    !test_paused.load(std::memory_order_relaxed);
    short level = sounding ? TEST_SOUND_LEVEL : 0;
    int crash_at = test_crash_in_fill.load(std::memory_order_relaxed);
    if (sounding && crash_at > 0 && ++test_sounding_blocks >= crash_at) test_fault();
    for (unsigned int i = 0; i < frame_count * 2; i++) samples[i] = level;
    if (sounding && test_print_from_fill.load(std::memory_order_relaxed)) {
        console_lock();
        console_set_xy(0, 16);
        console_printf("fill");
        console_unlock();
    }
}

static int test_read_track(const char *path, char *text, int size) {
    SceUID file = sceIoOpen(path, PSP_O_RDONLY, 0);
    if (file < 0) return -1;
    int length = sceIoRead(file, text, size - 1);
    sceIoClose(file);
    if (length < 0) return -1;
    text[length] = '\0';
    return length;
}

static int test_setting(const char *text, const char *word) {
    const char *found = strstr(text, word);
    return found != nullptr ? atoi(found + strlen(word)) : 0;
}

// The record whose init came last names every later call in the log.
static void test_init(const char *record, int channel) {
    test_record = record;
    char argument[16];
    snprintf(argument, sizeof argument, "%d", channel);
    test_log("init", argument);
    test_playing = false;
    audio_set_channel_callback(channel, test_fill);
}

static void a_init(int channel) {
    test_init("A", channel);
}
static void b_init(int channel) {
    test_init("B", channel);
}

static int test_load(const char *path) {
    test_log("load", path);
    char text[TEST_TRACK_FILE_MAX];
    if (test_read_track(path, text, sizeof text) < 0 || strstr(text, "fail") != nullptr) {
        console_printf("test codec: refused\n");
        return 0;
    }
    test_end_after_polls = test_setting(text, "end_after_polls");
    test_crash_after_polls = test_setting(text, "crash_after_polls");
    test_wide_time_calls = test_setting(text, "wide_time_calls");
    test_print_from_fill = strstr(text, "print_from_fill") != nullptr;
    test_sounding_blocks = 0;
    test_crash_in_fill = test_setting(text, "crash_in_fill");
    test_polls = 0;
    test_time_calls = 0;
    console_printf("test codec: %s\n", path);
    return 1;
}

static void test_play(void) {
    test_log("play", nullptr);
    test_paused = false;
    test_playing = true;
}

static void test_pause(void) {
    test_log("pause", nullptr);
    test_paused = !test_paused;
}

static void test_stop(void) {
    test_log("stop", nullptr);
    test_playing = false;
}

static void test_end(void) {
    test_log("end", nullptr);
    audio_set_channel_callback(0, nullptr);
}

static void test_time_text(char *text) {
    test_time_calls++;
    if (test_crash_after_polls > 0 && test_time_calls >= test_crash_after_polls) test_fault();
    if (test_wide_time_calls > 0)
        snprintf(text, CODEC_TIME_TEXT_SIZE, "%s",
                 test_time_calls <= test_wide_time_calls ? "00:100:01" : "01:00:03");
    else
        snprintf(text, CODEC_TIME_TEXT_SIZE, "T%04d", test_time_calls);
}

static int test_at_end(void) {
    test_polls++;
    bool ended = test_end_after_polls > 0 && test_polls >= test_end_after_polls;
    if (ended) test_log("at_end", "1");
    return ended ? 1 : 0;
}

static void fill_test_codec_a(PlayerCodec *record) {
    static const char *const suffixes[] = {"tst", "tsa"};
    record->init = a_init;
    record->load = test_load;
    record->play = test_play;
    record->pause = test_pause;
    record->stop = test_stop;
    record->end = test_end;
    record->time_text = test_time_text;
    record->at_end = test_at_end;
    codec_set_suffixes(record, suffixes, 2);
}

// Record B: the same codec without the two optional operations.
static void fill_test_codec_b(PlayerCodec *record) {
    static const char *const suffixes[] = {"tsb"};
    fill_test_codec_a(record);
    record->init = b_init;
    record->time_text = nullptr;
    record->at_end = nullptr;
    codec_set_suffixes(record, suffixes, 1);
}

// Runs before the audio service starts: with the marker file present every
// hardware channel is taken, as if another program held them.
static void test_take_audio_channels_if_asked(void) {
    SceUID marker = sceIoOpen("ms0:/PSP/MUSIC/no-audio", PSP_O_RDONLY, 0);
    if (marker < 0) return;
    sceIoClose(marker);
    while (sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, AUDIO_BLOCK_FRAMES, PSP_AUDIO_FORMAT_STEREO) >=
           0) {
    }
}

// The test player's registry: the two test records.
void fill_codec_registry(void) {
    test_take_audio_channels_if_asked();
    static const CodecFiller fillers[] = {fill_test_codec_a, fill_test_codec_b};
    int index = 0;
    for (CodecFiller filler : fillers) filler(&codec_registry[index++]);
    codec_count = index;
}
