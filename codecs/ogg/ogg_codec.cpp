// The Ogg Vorbis codec over Tremor's file-level decoder. The file is
// streamed: the decoder pulls it through the callbacks in ogg_io.cpp as it
// decodes on the audio thread. Decoded frames gather in a staging store
// until a whole block is ready; frames at another rate than 44100 Hz go
// through the resampler on their way from the store to the block.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <tremor/ivorbisfile.h>

#include <atomic>

#include "codecs/ogg/ogg_codec_internal.h"
#include "codecs/ogg/ogg_entry.h"
#include "codecs/ogg/ogg_io.h"
#include "codecs/ogg/ogg_links.h"
#include "codecs/ogg/ogg_setup_check.h"
#include "codecs/ogg/ogg_stereo.h"
#include "codecs/resample/stream_resampler.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "platform/heap_borrow.h"
#include "platform/sema_lock.h"
#include "sce/display.h"
#include "sce/io.h"
#include "sce/thread.h"
#include "shell/codec.h"

// Twice a block: a read never asks for more than what one block still
// needs, and the room left for the case where a chained stream turns mono
// in the middle of a read (its samples then take twice the space).
#define OGG_STAGING_FRAMES (2 * AUDIO_BLOCK_FRAMES)
// A read that stages frames brings the block closer to full, so those are not
// counted: a wide stream (up to 255 channels) fits only a few frames in the
// staging store per read. Reads that stage nothing (gaps, a switch of link, the
// end) are, so a stream that keeps reporting gaps gives up the block instead
// of spinning.
#define OGG_MAX_IDLE_READS_PER_BLOCK 64
// How many blocks a call of at_end counts as someone waiting for the end. The
// player screen asks once per vertical blank while it is to move on at the
// end, and never while the track is to repeat.
#define OGG_END_WATCH_BLOCKS 4

// ---- State -------------------------------------------------------------
// Flags crossing threads without the lock:
//   ogg_playing      written by the main thread (load/play/pause/stop) and by
//                    the audio thread when a rewind fails; read once at the
//                    start of every block.
//   ogg_end_reached  set by the audio thread at the end of the stream,
//                    cleared by load; read by at_end.
//   ogg_position_ms  the decoder's time position, published by whoever last
//                    moved the decoder (load, every block, the rewind); read
//                    by time_text, which so never calls into the decoder.
//   ogg_end_watch    set by at_end, counted down by every block: while it is
//                    above 0 the end of the stream is followed by silence, so
//                    whoever moves on does not hear the start again; while it
//                    is 0 the end runs straight into the start.
static std::atomic<int> ogg_playing{0};
static std::atomic<int> ogg_end_reached{0};
static std::atomic<uint32_t> ogg_position_ms{0};  // one 32-bit word: always consistent
static std::atomic<int> ogg_end_watch{0};
// The audio channel init bound; the fill reads it to unbind itself.
static std::atomic<int> ogg_channel{0};

// Everything below is guarded by ogg_decoder_lock: the audio thread holds it
// while it decodes one block, load and end take it on the main thread, so
// decoder calls never overlap and end never clears a decoder in use.
static SemaLock ogg_decoder_lock("ogg_decoder");
static OggSource ogg_source = {};  // the open track; the decoder's data source
static OggVorbis_File ogg_decoder;
static bool ogg_decoder_open = false;
// A failed rewind leaves the decoder in a state where even asking its time
// divides by zero, so nothing but ov_clear touches it afterwards.
static bool ogg_decoder_broken = false;
static int ogg_section = 0;  // written by every read, not looked at
static int16_t ogg_staging[OGG_STAGING_FRAMES * 2];
static unsigned ogg_staged_count = 0;
static uint32_t ogg_staged_rate = 0;  // the sampling rate of the staged frames
static StreamResampler ogg_resampler;
// ------------------------------------------------------------------------

void ogg_format_time(uint32_t milliseconds, char *out, unsigned out_size) {
    uint32_t s = milliseconds / 1000;
    snprintf(out, out_size, "%02d:%02d:%02d", (int)(s / 3600), (int)(s / 60 % 60), (int)(s % 60));
}

// The decoder's time in milliseconds at sample position pcm of a stream of one
// link: 1000 * pcm / rate as Tremor's time position computes it, in 32-bit
// divisions for the first 2^32 samples. Streams of several links, and later
// samples, take the decoder's own (64-bit) reckoning.
static uint32_t ogg_time_ms_locked(int64_t pcm) {
    const vorbis_info *info = ov_info(&ogg_decoder, -1);
    if (ov_streams(&ogg_decoder) == 1 && info != nullptr && info->rate > 0 &&
        info->rate <= 4000000 && pcm <= (int64_t)UINT32_MAX) {
        uint32_t samples = (uint32_t)pcm, rate = (uint32_t)info->rate;
        return samples / rate * 1000u + samples % rate * 1000u / rate;
    }
    return (uint32_t)ov_time_tell(&ogg_decoder);
}

// Tremor's time of a position before the first sample (as a failed seek
// leaves it) divides by zero, so such a position is not asked for.
static void ogg_publish_position_locked(void) {
    int64_t pcm = ov_pcm_tell(&ogg_decoder);
    if (pcm < 0) return;
    ogg_position_ms.store(ogg_time_ms_locked(pcm), std::memory_order_relaxed);
}

static int ogg_channels_locked(void) {
    const vorbis_info *info = ov_info(&ogg_decoder, -1);
    return info != nullptr && info->channels > 0 ? info->channels : 0;
}

// The rate of link `link` (-1: the current one); 0 when the decoder has none.
static uint32_t ogg_rate_locked(int link) {
    const vorbis_info *info = ov_info(&ogg_decoder, link);
    return info != nullptr && info->rate > 0 ? (uint32_t)info->rate : 0;
}

// The request size for a read with `channels` channels at frame `staged`:
// the room the block still needs, capped so that even a switch to a single
// channel (whose frames double when widened) stays inside the store.
static int ogg_request_bytes(unsigned staged, unsigned n, int channels) {
    unsigned long frame_bytes = 2ul * (unsigned)channels;
    unsigned long wanted = (unsigned long)(n - staged) * frame_bytes;
    unsigned long limit = 2ul * (OGG_STAGING_FRAMES - staged);
    if (wanted > limit) wanted = limit / frame_bytes * frame_bytes;
    return (int)wanted;
}

// Reads the next frames into the staging store, the frames that `n` output
// frames need at the most. False at the end of the stream, or at an error
// the decoder cannot read past.
static bool ogg_stage_more_locked(unsigned n) {
    int channels = ogg_channels_locked();
    if (channels == 0) return false;
    int16_t *at = ogg_staging + ogg_staged_count * 2;
    uint32_t rate = ogg_rate_locked(-1);
    unsigned wanted = n;
    if (stream_resampler_converts(rate)) {
        unsigned input = stream_resampler_input_for(rate, n);
        wanted = input < AUDIO_BLOCK_FRAMES ? input : AUDIO_BLOCK_FRAMES;
    }
    int request = ogg_request_bytes(ogg_staged_count, ogg_staged_count + wanted, channels);
    long got = ov_read(&ogg_decoder, (char *)at, request, &ogg_section);
    if (got == OV_HOLE) return true;  // a gap in the data: read on behind it
    // A read that reaches a next link with wider frames than the request had
    // room for delivers nothing, yet the stream goes on: ask again with that
    // link's frame size.
    if (got == 0 && request < 2 * ogg_channels_locked()) return true;
    if (got <= 0) return false;
    // A read at the start of a new link of a chained stream delivers that
    // link's samples, so its channel count is asked again.
    channels = ogg_channels_locked();
    if (channels == 0) return false;
    unsigned frames = (unsigned)(got / (2 * channels));
    ogg_to_stereo(at, frames, channels);
    ogg_staged_count += frames;
    ogg_staged_rate = ogg_rate_locked(-1);
    if (stream_resampler_converts(ogg_staged_rate)) {
        if (ogg_resampler.rate != ogg_staged_rate)
            stream_resampler_start(&ogg_resampler, ogg_staged_rate);
    } else if (ogg_resampler.rate != 0) {
        // A link at the output's rate: what the filter holds of the last
        // link comes out before it.
        stream_resampler_finish(&ogg_resampler);
    }
    return true;
}

// Moves staged frames into the block, converting their rate where they need
// it; returns the frames written.
static unsigned ogg_take_staged_locked(int16_t *block, unsigned n) {
    unsigned used, made;
    if (stream_resampler_converts(ogg_staged_rate)) {
        used = ogg_staged_count;
        made = stream_resampler_convert(&ogg_resampler, ogg_staging, &used, block, n);
    } else {
        used = made = ogg_staged_count < n ? ogg_staged_count : n;
        memcpy(block, ogg_staging, (size_t)used * 4);
    }
    ogg_staged_count -= used;
    if (ogg_staged_count > 0)
        memmove(ogg_staging, ogg_staging + used * 2, (size_t)ogg_staged_count * 4);
    return made;
}

// Fills the block from the staging store, reading as it needs; returns the
// frames written (the rest is the caller's silence). At the end of the
// stream the decoder goes back to the first sample: the frames staged so far
// end the block, followed by silence, while someone waits for the end;
// otherwise the block goes on with the stream's first frames.
//
// A resampled stream that ends with someone waiting lets the filter's last
// frames out first; one that runs straight into its start keeps the filter
// running over the join.
static unsigned ogg_decode_block_locked(int16_t *block, unsigned n, bool *rewind_failed,
                                        bool *out_of_memory) {
    bool join = ogg_end_watch.load(std::memory_order_relaxed) == 0;
    bool ended = false;
    bool stop_after_drain = false;
    unsigned delivered = 0;
    int idle = 0;
    // Tremor takes memory as it decodes (a new link's decoder, its blocks'
    // working space) and would crash on a block it did not get.
    heap_borrow_begin();
    ogg_source.cut_when_borrowed = true;
    while (delivered < n) {
        if (stream_resampler_draining(&ogg_resampler)) {
            delivered +=
                stream_resampler_drain(&ogg_resampler, block + delivered * 2, n - delivered);
            if (stop_after_drain) break;
            continue;
        }
        if (ogg_staged_count > 0) {
            unsigned made = ogg_take_staged_locked(block + delivered * 2, n - delivered);
            if (made == 0 && ogg_staged_count > 0) break;  // nothing more comes of them
            delivered += made;
            continue;
        }
        if (stop_after_drain || idle >= OGG_MAX_IDLE_READS_PER_BLOCK) break;
        unsigned before = ogg_staged_count;
        bool more = ogg_stage_more_locked(n - delivered);
        if (ogg_staged_count == before) idle++;
        if (more) continue;
        // A stream that ends again right after the rewind has nothing to join.
        bool again = ended;
        ended = true;
        if (ov_pcm_seek_page(&ogg_decoder, 0) != 0) {
            ogg_decoder_broken = true;
            *rewind_failed = true;
            break;
        }
        if (!join || again) {
            stream_resampler_finish(&ogg_resampler);
            stop_after_drain = true;
        }
    }
    ogg_source.cut_when_borrowed = false;
    if (heap_borrow_end()) {
        // What Tremor holds is not all there should be: nothing but ov_clear
        // touches it again.
        ogg_decoder_broken = true;
        *out_of_memory = true;
        ended = true;
    }
    if (!ogg_decoder_broken) ogg_publish_position_locked();
    // Reported once the block that holds the last frames is written.
    if (ended) ogg_end_reached.store(1, std::memory_order_relaxed);
    return delivered;
}

static void ogg_stop(void) {
    ogg_playing.store(0, std::memory_order_relaxed);
}

static void ogg_fill(void *buffer, unsigned int n) {
    int16_t *block = (int16_t *)buffer;
    unsigned delivered = 0;
    bool rewind_failed = false, out_of_memory = false;
    int watch = ogg_end_watch.load(std::memory_order_relaxed);
    if (watch > 0) ogg_end_watch.store(watch - 1, std::memory_order_relaxed);
    if (ogg_playing.load(std::memory_order_relaxed) == 1 && n <= AUDIO_BLOCK_FRAMES) {
        SemaLockHold guard(ogg_decoder_lock);
        // end may have released the stream after this block began.
        if (ogg_decoder_open && !ogg_decoder_broken)
            delivered = ogg_decode_block_locked(block, n, &rewind_failed, &out_of_memory);
        if (rewind_failed || out_of_memory) {
            // Stop as end would; under the lock, so that the unbinding cannot
            // land after the next track's init has bound its own callback.
            ogg_stop();
            int channel = ogg_channel.load(std::memory_order_relaxed);
            if (audio_get_channel_callback(channel) == ogg_fill)
                audio_set_channel_callback(channel, nullptr);
        }
    }
    // The rest of a block that ends early (end of stream, failed rewind, a
    // run of gaps) is silence, never an older block.
    if (delivered < n) memset(block + delivered * 2, 0, (size_t)(n - delivered) * 4);
    // Short of memory, the reads fail too, and with them any rewind.
    if (rewind_failed && !out_of_memory) console_printf("Could not seek to start of file\n");
    if (out_of_memory) console_printf("Not enough memory to go on decoding the Ogg stream.\n");
}

static void ogg_init(int channel) {
    ogg_channel.store(channel, std::memory_order_relaxed);
    ogg_playing.store(0, std::memory_order_relaxed);
    audio_set_channel_callback(channel, ogg_fill);
    // Frames staged at the end of the last track are not this track's.
    SemaLockHold guard(ogg_decoder_lock);
    ogg_staged_count = 0;
    stream_resampler_stop(&ogg_resampler);
}

// Gets the resampler ready for the rate of every link, so that no link met
// while playing takes memory. False when there is no memory for it.
static bool ogg_prepare_resampler_locked(void) {
    long links = ov_streams(&ogg_decoder);
    uint32_t last = 0;
    for (long link = 0; link < links; link++) {
        uint32_t rate = ogg_rate_locked((int)link);
        if (rate == last) continue;
        if (!stream_resampler_prepare(&ogg_resampler, &rate, 1)) return false;
        last = rate;
    }
    return true;
}

// Closes the decoder and with it the file (through ogg_close_cb).
static void ogg_release_locked(void) {
    if (!ogg_decoder_open) return;
    ov_clear(&ogg_decoder);
    stream_resampler_release(&ogg_resampler);
    ogg_decoder_open = false;
    ogg_decoder_broken = false;
    ogg_source.handle = 0;
}

static int ogg_load(const char *path) {
    ogg_end_reached.store(0, std::memory_order_relaxed);
    ogg_playing.store(0, std::memory_order_relaxed);
    SemaLockHold guard(ogg_decoder_lock);
    ogg_release_locked();
    int handle = sceIoOpen(path, PSP_O_RDONLY, 0777);
    if (handle <= 0) {
        guard.unlock();
        console_printf("could not open file %s\n", path);
        sceDisplayWaitVblankStart();
        sceDisplayWaitVblankStart();
        sceKernelDelayThread(500000);
        return 0;
    }
    ogg_source_open(&ogg_source, handle);
    // Tremor's search for links would overflow the main thread's stack.
    if (ogg_count_links(handle, ogg_source.end, OGG_MOST_LINKS) > OGG_MOST_LINKS) {
        sceIoClose(handle);
        ogg_source.handle = 0;
        guard.unlock();
        console_printf("Ogg stream of more than %d chained links: too many to open.\n",
                       OGG_MOST_LINKS);
        sceKernelDelayThread(500000);
        return 0;
    }
    // Tremor would crash on a block it did not get while it opens the stream
    // (every link's headers and codebooks): it borrows, and the stream is
    // refused if it had to. The open runs to its end, over the bound, since
    // an open that fails halfway keeps what it built; ov_clear frees it all.
    heap_borrow_begin();
    bool opened = ov_open_callbacks(&ogg_source, &ogg_decoder, nullptr, 0, ogg_file_callbacks) >= 0;
    bool short_of_memory = false;
    if (!opened) {
        // A refused stream leaves its source open; no end follows a failed load.
        sceIoClose(handle);
        ogg_source.handle = 0;
    } else {
        ogg_decoder_open = true;
        // Tremor's open leaves a chained stream (files joined end to end) at
        // its second link; go back to the first so the first pass plays every
        // link. A stream that cannot go back is refused like a damaged one.
        if (ov_streams(&ogg_decoder) > 1 && ov_pcm_seek_page(&ogg_decoder, 0) != 0) {
            ogg_release_locked();
            opened = false;
        } else if (!ogg_stream_codebooks_sound(path, &ogg_decoder)) {
            // Codebooks the decoder would crash on while decoding.
            ogg_release_locked();
            opened = false;
        }
    }
    if (heap_borrow_end()) {
        ogg_release_locked();
        if (ogg_source.handle != 0) sceIoClose(handle);
        ogg_source.handle = 0;
        opened = false;
        short_of_memory = true;
    }
    if (!opened) {
        guard.unlock();
        console_printf(short_of_memory ? "Not enough memory to open the Ogg stream.\n"
                                       : "Input does not appear to be an Ogg bitstream.\n");
        sceKernelDelayThread(500000);
        return 0;
    }
    if (!ogg_prepare_resampler_locked()) {
        ogg_release_locked();
        guard.unlock();
        console_printf("Error allocing\n");
        return 0;
    }
    ogg_publish_position_locked();
    const vorbis_info *info = ov_info(&ogg_decoder, -1);
    const vorbis_comment *comment = ov_comment(&ogg_decoder, -1);
    int channels = info->channels;
    // The hints are signed 32-bit fields, which the decoder hands over as
    // unsigned values in a long of whatever width the machine has: -2 comes
    // back as 4294967294 where a long has 64 bits. Unset hints are negative.
    int32_t nominal = (int32_t)(uint32_t)info->bitrate_nominal;
    int32_t upper = (int32_t)(uint32_t)info->bitrate_upper;
    unsigned long kbits = nominal > 0 ? (unsigned long)nominal / 1000 : 0;
    bool constant = upper == nominal;
    long rate = info->rate;
    const char *vendor = comment != nullptr && comment->vendor != nullptr ? comment->vendor : "";
    char vendor_text[200];
    snprintf(vendor_text, sizeof vendor_text, "%s", vendor);
    guard.unlock();

    console_lock();
    console_set_xy(0, 29);
    console_printf("%d channel, %lu kb/s %s OGG Vorbis audio stream at %ldHz\n", channels, kbits,
                   constant ? "CBR" : "VBR", rate);
    console_printf("Encoded by: %s\n", vendor_text);
    console_unlock();
    return 1;
}

static void ogg_play(void) {
    int stopped = 0;
    ogg_playing.compare_exchange_strong(stopped, 1, std::memory_order_relaxed);
}

static void ogg_pause(void) {
    ogg_playing.fetch_xor(1, std::memory_order_relaxed);
}

static void ogg_end(void) {
    ogg_stop();
    audio_set_channel_callback(ogg_channel.load(std::memory_order_relaxed), nullptr);
    SemaLockHold guard(ogg_decoder_lock);
    ogg_release_locked();
}

static void ogg_time_text(char *text) {
    ogg_format_time(ogg_position_ms.load(std::memory_order_relaxed), text, CODEC_TIME_TEXT_SIZE);
}

static int ogg_at_end(void) {
    ogg_end_watch.store(OGG_END_WATCH_BLOCKS, std::memory_order_relaxed);
    return ogg_end_reached.load(std::memory_order_relaxed) == 1;
}

OggInspection ogg_inspect(void) {
    SemaLockHold guard(ogg_decoder_lock);
    return OggInspection{ogg_staged_count, ogg_decoder_open};
}

void fill_ogg_codec(PlayerCodec *record) {
    static const char *const suffixes[] = {"ogg"};
    record->init = ogg_init;
    record->load = ogg_load;
    record->play = ogg_play;
    record->pause = ogg_pause;
    record->stop = ogg_stop;
    record->end = ogg_end;
    record->time_text = ogg_time_text;
    record->at_end = ogg_at_end;
    codec_set_suffixes(record, suffixes, 1);
}
