// The MP3 codec: MPEG audio layers I to III through libmad. load reads the
// whole file into memory; the fill callback decodes frame after frame from
// it on the audio thread, and frames that do not fit into a block wait in the
// leftover store for the next one. A stream at another rate than 44100 Hz
// goes through the resampler on its way from the leftover store to the block.
#include <mad.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "codecs/mp3/mp3_codec_internal.h"
#include "codecs/mp3/mp3_entry.h"
#include "codecs/mp3/mp3_file.h"
#include "codecs/mp3/mp3_scale.h"
#include "codecs/mp3/mp3_tag_frame.h"
#include "codecs/resample/stream_resampler.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "platform/file_read.h"
#include "platform/sema_lock.h"
#include "sce/display.h"
#include "sce/thread.h"
#include "shell/codec.h"

// The longest MPEG frame: 1152 samples per channel (layer II, and layer III
// at 32000 Hz and above). A block takes what it needs of a frame, so at most
// one frame less one sample is ever left over; a frame to be resampled goes
// to the store whole.
#define MP3_MAX_FRAME_SAMPLES 1152
#define MP3_LEFTOVER_FRAMES MP3_MAX_FRAME_SAMPLES

// ---- State -------------------------------------------------------------
// Flags crossing threads without the lock:
//   mp3_playing      written by the main thread (play/pause/stop) and by the
//                    audio thread when an unrecoverable error stops the codec;
//                    read once at the start of every block.
//   mp3_end_reached  set by the audio thread at the end of the data, cleared
//                    by load; read by at_end.
//   mp3_position_ms  the position in whole milliseconds (all that time_text
//                    and the statistics line show), published by the audio
//                    thread after every frame, reset by init, read by
//                    time_text: one 32-bit word, so always consistent.
static std::atomic<int> mp3_playing{0};
static std::atomic<int> mp3_end_reached{0};
static std::atomic<uint32_t> mp3_position_ms{0};
static int mp3_channel = 0;  // main thread only

// Everything below is guarded by mp3_decoder_lock. The audio thread holds it
// for the decoding part of one block; init, load and end take it on the main
// thread, so no decoder call from the two threads ever overlaps and end never
// frees what a running block still uses.
static SemaLock mp3_decoder_lock("mp3_decoder");
static unsigned char *mp3_file_data = nullptr;  // file + guard bytes, or null
static uint32_t mp3_file_size = 0;
static bool mp3_decoder_ready = false;  // stream/frame/synth initialised
static bool mp3_needs_data = true;      // the stream must be (re)given the file
static bool mp3_pass_start = true;      // no frame decoded since the stream was given the file
static struct mad_stream mp3_stream;
static struct mad_frame mp3_frame;
static struct mad_synth mp3_synth;
static mad_timer_t mp3_position;  // the audio thread's copy of the position
static uint32_t mp3_frames_decoded = 0;
static bool mp3_failed = false;
static int16_t mp3_leftover[MP3_LEFTOVER_FRAMES * 2];  // oldest frame first
static int mp3_leftover_count = 0;
static unsigned mp3_leftover_rate = 0;  // the sampling rate of the leftover frames
static StreamResampler mp3_resampler;
// ------------------------------------------------------------------------

// What a block has to print once the lock is released: the audio thread
// never waits for the console while it holds the decoder.
struct Mp3Notice {
    bool header;
    unsigned long bitrate;
    enum mad_layer layer;
    unsigned samplerate;
    enum { NO_ERROR, RECOVERABLE, UNRECOVERABLE } error;
    const char *error_text;
};

static uint32_t mp3_position_milliseconds(mad_timer_t position) {
    return (uint32_t)position.seconds * 1000u + (uint32_t)mad_timer_fraction(position, 1000);
}

static void mp3_format_milliseconds(uint32_t milliseconds, char *out, unsigned out_size,
                                    bool duration) {
    uint32_t fraction = milliseconds % 1000 * (MAD_TIMER_RESOLUTION / 1000);
    if (duration)
        mp3_format_duration(milliseconds / 1000, fraction, out, out_size);
    else
        mp3_format_position(milliseconds / 1000, fraction, out, out_size);
}

static mad_timer_t mp3_unpack_position(uint32_t seconds, uint32_t fraction) {
    mad_timer_t position;
    position.seconds = (signed long)seconds;
    position.fraction = fraction;
    return position;
}

void mp3_format_position(uint32_t seconds, uint32_t fraction, char *out, unsigned out_size) {
    char text[80];
    mad_timer_string(mp3_unpack_position(seconds, fraction), text, "%02lu:%02u:%02u",
                     MAD_UNITS_HOURS, MAD_UNITS_MILLISECONDS, 0);
    snprintf(out, out_size, "%s", text);
}

void mp3_format_duration(uint32_t seconds, uint32_t fraction, char *out, unsigned out_size) {
    char text[80];
    mad_timer_string(mp3_unpack_position(seconds, fraction), text, "%lu:%02lu.%03u",
                     MAD_UNITS_MINUTES, MAD_UNITS_MILLISECONDS, 0);
    snprintf(out, out_size, "%s", text);
}

static const char *mp3_layer_text(enum mad_layer layer) {
    switch (layer) {
        case MAD_LAYER_I:
            return "I";
        case MAD_LAYER_II:
            return "II";
        case MAD_LAYER_III:
            return "III";
    }
    return "(unexpected layer value)";
}

// Runs on the audio thread after the block is written.
static void mp3_print_notice(const Mp3Notice *notice) {
    if (notice->header) {
        console_lock();
        console_set_xy(0, 29);
        console_printf("%lu kb/s audio MPEG layer %s stream at %uHz\n", notice->bitrate / 1000,
                       mp3_layer_text(notice->layer), notice->samplerate);
        console_unlock();
        sceDisplayWaitVblankStart();
    }
    if (notice->error == Mp3Notice::RECOVERABLE) {
        console_printf("recoverable frame level error (%s)\n", codec_text(notice->error_text));
        sceDisplayWaitVblankStart();
    } else if (notice->error == Mp3Notice::UNRECOVERABLE) {
        console_printf("unrecoverable frame level error (%s).\n", codec_text(notice->error_text));
        sceDisplayWaitVblankStart();
    }
}

static void mp3_stop(void) {
    mp3_playing.store(0, std::memory_order_relaxed);
}

// Moves leftover frames into the block, oldest first, converting their rate
// where they need it; returns how many frames went into the block.
static unsigned mp3_take_leftover_locked(int16_t *block, unsigned n) {
    if (mp3_leftover_count <= 0) return 0;
    unsigned count = (unsigned)mp3_leftover_count;
    unsigned used, made;
    if (stream_resampler_converts(mp3_leftover_rate)) {
        used = count;
        made = stream_resampler_convert(&mp3_resampler, mp3_leftover, &used, block, n);
    } else {
        used = made = count <= n ? count : n;
        memcpy(block, mp3_leftover, (size_t)used * 4);
    }
    if (used < count) memmove(mp3_leftover, mp3_leftover + used * 2, (size_t)(count - used) * 4);
    mp3_leftover_count = (int)(count - used);
    return made;
}

// Writes the synthesised frame's samples into the leftover store, which is
// empty whenever a frame is decoded, and gets the resampler ready for them.
static void mp3_spread_frame_locked(void) {
    const struct mad_pcm *pcm = &mp3_synth.pcm;
    const mad_fixed_t *left = pcm->samples[0];
    const mad_fixed_t *right =
        mp3_frame.header.mode == MAD_MODE_SINGLE_CHANNEL ? left : pcm->samples[1];
    unsigned length = pcm->length <= MP3_MAX_FRAME_SAMPLES ? pcm->length : MP3_MAX_FRAME_SAMPLES;
    for (unsigned i = 0; i < length; i++) {
        mp3_leftover[i * 2] = mp3_scale_sample(left[i]);
        mp3_leftover[i * 2 + 1] = mp3_scale_sample(right[i]);
    }
    mp3_leftover_count = (int)length;
    mp3_leftover_rate = mp3_frame.header.samplerate;
    if (stream_resampler_converts(mp3_leftover_rate)) {
        if (mp3_resampler.rate != mp3_leftover_rate)
            stream_resampler_start(&mp3_resampler, mp3_leftover_rate);
    } else if (mp3_resampler.rate != 0) {
        // Back to frames at the output's rate: what the filter holds of the
        // converted ones comes out before them.
        stream_resampler_finish(&mp3_resampler);
    }
}

// A decode error in the guard bytes behind the data is the end of the data,
// like libmad's own buffer-length error.
static bool mp3_at_end_of_data_locked(void) {
    if (mp3_stream.error == MAD_ERROR_BUFLEN) return true;
    return mp3_stream.this_frame != nullptr &&
           mp3_stream.this_frame >= mp3_file_data + mp3_file_size;
}

// Decodes into the block until it is full or the request ends early; returns
// the frames written. Called with the lock held.
static unsigned mp3_decode_block_locked(int16_t *block, unsigned n, Mp3Notice *notice) {
    unsigned delivered = 0;
    bool ended = false;  // this request met the end of the data
    while (delivered < n) {
        if (stream_resampler_draining(&mp3_resampler)) {
            // The last frames of a resampled pass, still inside the filter.
            delivered +=
                stream_resampler_drain(&mp3_resampler, block + delivered * 2, n - delivered);
            if (ended) break;
            continue;
        }
        if (mp3_leftover_count > 0) {
            unsigned made = mp3_take_leftover_locked(block + delivered * 2, n - delivered);
            if (made == 0 && mp3_leftover_count > 0) break;  // nothing more comes of them
            delivered += made;
            continue;
        }
        if (ended) break;
        if (mp3_needs_data) {
            // The guard bytes go along so that a last frame ending exactly at
            // the end of the file is decoded too.
            mad_stream_buffer(&mp3_stream, mp3_file_data, mp3_file_size + MP3_GUARD_BYTES);
            mp3_stream.error = MAD_ERROR_NONE;
            mp3_needs_data = false;
            mp3_pass_start = true;
        }
        if (mad_frame_decode(&mp3_frame, &mp3_stream) != 0) {
            if (mp3_at_end_of_data_locked()) {
                mp3_end_reached.store(1, std::memory_order_relaxed);
                mp3_needs_data = true;
                if (mp3_resampler.rate != 0) {
                    stream_resampler_finish(&mp3_resampler);
                    ended = true;
                    continue;
                }
            } else if (MAD_RECOVERABLE(mp3_stream.error)) {
                notice->error = Mp3Notice::RECOVERABLE;
                notice->error_text = mad_stream_errorstr(&mp3_stream);
            } else {
                notice->error = Mp3Notice::UNRECOVERABLE;
                notice->error_text = mad_stream_errorstr(&mp3_stream);
                mp3_failed = true;
                mp3_stop();
            }
            break;
        }
        // An encoder's tag frame can only be a pass's first frame; every pass
        // over the file leaves it out.
        bool first_of_pass = mp3_pass_start;
        mp3_pass_start = false;
        if (first_of_pass && mp3_is_tag_frame(mp3_stream.this_frame,
                                              (size_t)(mp3_stream.bufend - mp3_stream.this_frame),
                                              &mp3_frame.header))
            continue;
        if (mp3_frames_decoded == 0) {
            notice->header = true;
            notice->bitrate = mp3_frame.header.bitrate;
            notice->layer = mp3_frame.header.layer;
            notice->samplerate = mp3_frame.header.samplerate;
        }
        mp3_frames_decoded++;
        mad_timer_add(&mp3_position, mp3_frame.header.duration);
        mp3_position_ms.store(mp3_position_milliseconds(mp3_position), std::memory_order_relaxed);
        mad_synth_frame(&mp3_synth, &mp3_frame);
        mp3_spread_frame_locked();
    }
    return delivered;
}

static void mp3_fill(void *buffer, unsigned int n) {
    int16_t *block = (int16_t *)buffer;
    unsigned delivered = 0;
    Mp3Notice notice = {};
    if (mp3_playing.load(std::memory_order_relaxed) == 1) {
        SemaLockHold guard(mp3_decoder_lock);
        // end may have released the track after this block began.
        if (mp3_file_data != nullptr && mp3_decoder_ready)
            delivered = mp3_decode_block_locked(block, n, &notice);
    }
    // The rest of a block that ends early is silence, never an older block.
    if (delivered < n) memset(block + delivered * 2, 0, (size_t)(n - delivered) * 4);
    mp3_print_notice(&notice);
}

static void mp3_finish_decoder_locked(void) {
    if (!mp3_decoder_ready) return;
    mad_synth_finish(&mp3_synth);
    mad_frame_finish(&mp3_frame);
    mad_stream_finish(&mp3_stream);
    mp3_decoder_ready = false;
}

static void mp3_init(int channel) {
    mp3_channel = channel;
    mp3_playing.store(0, std::memory_order_relaxed);
    audio_set_channel_callback(channel, mp3_fill);
    SemaLockHold guard(mp3_decoder_lock);
    mp3_finish_decoder_locked();
    mad_stream_init(&mp3_stream);
    mad_frame_init(&mp3_frame);
    mad_synth_init(&mp3_synth);
    mp3_decoder_ready = true;
    mp3_needs_data = true;
    mp3_position = mad_timer_zero;
    mp3_position_ms.store(0, std::memory_order_relaxed);
    mp3_frames_decoded = 0;
    mp3_failed = false;
    // A new track never starts with another track's sound.
    mp3_leftover_count = 0;
    stream_resampler_stop(&mp3_resampler);
}

static int mp3_load(const char *path) {
    mp3_end_reached.store(0, std::memory_order_relaxed);
    // Bytes a short read leaves unread stay zero: the decoder reports them.
    const FileReadOptions options = {MP3_MAX_FILE_SIZE, MP3_GUARD_BYTES, true};
    FileBlock file;
    FileReadResult result = read_whole_file(path, options, &file);
    if (result == FILE_READ_NO_MEMORY || result == FILE_READ_TOO_LARGE)
        console_printf("Error allocing\n");
    if (result != FILE_READ_OK) return 0;
    {
        SemaLockHold guard(mp3_decoder_lock);
        free(mp3_file_data);
        mp3_file_data = nullptr;
        // Ready for every rate an MPEG stream can have, so that no rate met
        // while playing takes memory.
        static const uint32_t rates[] = {48000, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
        if (!stream_resampler_prepare(&mp3_resampler, rates, sizeof rates / sizeof rates[0])) {
            free(file.data);
            console_printf("Error allocing\n");
            return 0;
        }
        mp3_file_data = file.data;
        mp3_file_size = file.size;
        mp3_needs_data = true;
    }
    mp3_playing.store(0, std::memory_order_relaxed);
    return 1;
}

static void mp3_play(void) {
    int stopped = 0;
    mp3_playing.compare_exchange_strong(stopped, 1, std::memory_order_relaxed);
}

static void mp3_pause(void) {
    mp3_playing.fetch_xor(1, std::memory_order_relaxed);
}

// Frees the file, finishes the decoder and prints the track's statistics.
static void mp3_release(void) {
    bool failed;
    uint32_t frames;
    {
        SemaLockHold guard(mp3_decoder_lock);
        free(mp3_file_data);
        mp3_file_data = nullptr;
        mp3_file_size = 0;
        mp3_finish_decoder_locked();
        stream_resampler_release(&mp3_resampler);
        failed = mp3_failed;
        frames = mp3_frames_decoded;
    }
    if (failed) return;
    char duration[80];
    mp3_format_milliseconds(mp3_position_ms.load(std::memory_order_relaxed), duration,
                            sizeof duration, true);
    console_printf("%lu frames decoded (%s).\n", (unsigned long)frames, duration);
    sceDisplayWaitVblankStart();
    sceKernelDelayThread(500000);
}

static void mp3_end(void) {
    mp3_stop();
    audio_set_channel_callback(mp3_channel, nullptr);
    mp3_release();
}

static void mp3_time_text(char *text) {
    mp3_format_milliseconds(mp3_position_ms.load(std::memory_order_relaxed), text,
                            CODEC_TIME_TEXT_SIZE, false);
}

static int mp3_at_end(void) {
    return mp3_end_reached.load(std::memory_order_relaxed) == 1;
}

Mp3Inspection mp3_inspect(void) {
    SemaLockHold guard(mp3_decoder_lock);
    return Mp3Inspection{mp3_leftover_count, mp3_frames_decoded, mp3_failed};
}

void fill_mp3_codec(PlayerCodec *record) {
    static const char *const suffixes[] = {"mp3"};
    record->init = mp3_init;
    record->load = mp3_load;
    record->play = mp3_play;
    record->pause = mp3_pause;
    record->stop = mp3_stop;
    record->end = mp3_end;
    record->time_text = mp3_time_text;
    record->at_end = mp3_at_end;
    codec_set_suffixes(record, suffixes, 1);
}
