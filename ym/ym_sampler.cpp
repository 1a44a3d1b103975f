// MIX1 and YMT playback.
#include "ym/ym_sampler.h"

#include <string.h>

#include "ym/ym_muldiv.h"

// A MIX1 stream is a whole mix: its full scale reaches about 40 % of the
// output range. A tracker voice at full volume gets a third of that.
#define YM_MIX_GAIN 100
#define YM_TRACKER_GAIN_Q7 33  // per voice, applied to sample * volume / 128
#define YM_TRACKER_PIECE 256   // output samples summed at a time

static uint32_t ym_step_q16(uint32_t rate, uint32_t sample_rate) {
    return ym_muldiv(rate, 1u << 16, sample_rate);
}

static void ym_mix_enter_block(YmSampler *s) {
    const YmMixBlock &block = s->song->mix_blocks[s->block];
    s->mix_voice.data = s->song->pcm.data() + block.start;
    s->mix_voice.length = block.length;
    s->mix_voice.repeats = false;
    s->mix_voice.pos_q16 = 0;
    s->mix_voice.step_q16 = ym_step_q16(block.rate, s->sample_rate);
    s->mix_voice.volume = 128;
}

void ym_sampler_start(YmSampler *s, const YmSong *song, uint32_t sample_rate) {
    memset(s, 0, sizeof *s);
    s->song = song;
    s->sample_rate = sample_rate;
    if (song->kind == YM_KIND_MIX) {
        s->repeats_left = song->mix_blocks[0].repeats;
        ym_mix_enter_block(s);
    } else {
        s->frame_q16 = uint32_t((uint64_t(sample_rate) << 16) / song->frame_rate);
    }
}

uint32_t ym_sampler_position_ms(const YmSampler *s) {
    if (!s->song || !s->song->has_time) return 0;
    if (s->song->kind == YM_KIND_MIX) {
        if (s->samples_played > UINT32_MAX)
            return uint32_t(s->samples_played * 1000 / s->sample_rate);
        return ym_muldiv(uint32_t(s->samples_played), 1000, s->sample_rate);
    }
    uint32_t frame = s->frame ? s->frame - 1 : 0;
    return ym_muldiv(frame, 1000, s->song->frame_rate);
}

// One interpolated sample of a voice, scaled by its volume (-128..127 * 128),
// moving it on; a voice that runs out falls silent.
static int32_t ym_voice_sample(YmSamplerVoice *v) {
    if (v->data == nullptr) return 0;
    uint32_t index = uint32_t(v->pos_q16 >> 16);
    if (index >= v->length) {
        if (!v->repeats || v->length == 0) {
            v->data = nullptr;
            return 0;
        }
        uint64_t wrap = uint64_t(v->length) << 16;
        // Repeating samples are short: the position and its wrap fit 32 bits.
        if (v->pos_q16 <= UINT32_MAX && wrap <= UINT32_MAX)
            v->pos_q16 = uint32_t(v->pos_q16) % uint32_t(wrap);
        else
            v->pos_q16 %= wrap;
        index = uint32_t(v->pos_q16 >> 16);
    }
    uint32_t next = index + 1 < v->length ? index + 1 : (v->repeats ? 0 : index);
    int32_t a = v->data[index], b = v->data[next];
    int32_t frac = int32_t(v->pos_q16 & 0xFFFF);
    int32_t value = a + (((b - a) * frac) >> 16);
    v->pos_q16 += v->step_q16;
    return value * int32_t(v->volume);
}

// Samples a voice plays from the position on before its index reaches the
// sample's last byte, whose neighbour depends on looping; at most limit.
static uint32_t ym_voice_plain_run(const YmSamplerVoice *v, uint32_t limit) {
    uint64_t last = uint64_t(v->length - 1) << 16;
    if (v->pos_q16 >= last) return 0;
    uint64_t span = last - v->pos_q16;  // every position below last is plain
    if (v->step_q16 == 0 || uint64_t(limit) * v->step_q16 < span) return limit;
    uint64_t run = span <= UINT32_MAX - v->step_q16 ? uint32_t(span + v->step_q16 - 1) / v->step_q16
                                                    : (span + v->step_q16 - 1) / v->step_q16;
    return run < limit ? uint32_t(run) : limit;
}

// Adds count samples of a voice, as ym_voice_sample gives them, into sums.
// Runs between the sample's ends go through a loop in 32-bit positions
// relative to the run's first byte; the ends go sample by sample.
static void ym_voice_add(YmSamplerVoice *v, int32_t *sums, uint32_t count) {
    // A run's positions must stay within 32 bits: 256 samples of a step
    // below 2^23 do.
    const uint32_t most = 256;
    while (count > 0 && v->data != nullptr) {
        uint32_t run = v->step_q16 < (1u << 23) && v->length > 1
                           ? ym_voice_plain_run(v, count < most ? count : most)
                           : 0;
        if (run == 0) {
            *sums++ += ym_voice_sample(v);
            count--;
            continue;
        }
        uint32_t first = uint32_t(v->pos_q16 >> 16);
        const int8_t *data = v->data + first;
        uint32_t at = uint32_t(v->pos_q16 & 0xFFFF), step = v->step_q16;
        int32_t volume = int32_t(v->volume);
        for (uint32_t i = 0; i < run; i++) {
            uint32_t index = at >> 16;
            int32_t a = data[index], b = data[index + 1];
            int32_t frac = int32_t(at & 0xFFFF);
            sums[i] += (a + (((b - a) * frac) >> 16)) * volume;
            at += step;
        }
        v->pos_q16 = (uint64_t(first) << 16) + at;
        sums += run;
        count -= run;
    }
}

static int16_t ym_clamp16(int32_t s) {
    return int16_t(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
}

static size_t ym_mix_render(YmSampler *s, int16_t *out, size_t count, bool loop) {
    const YmSong *song = s->song;
    size_t done = 0;
    while (done < count) {
        YmSamplerVoice *v = &s->mix_voice;
        if ((v->pos_q16 >> 16) >= v->length) {
            if (--s->repeats_left > 0) {
                v->pos_q16 = 0;
                continue;
            }
            if (++s->block >= song->mix_blocks.size()) {
                if (!loop) {
                    s->finished = true;
                    break;
                }
                s->block = 0;
                s->samples_played = 0;
                s->restarts++;
            }
            s->repeats_left = song->mix_blocks[s->block].repeats;
            ym_mix_enter_block(s);
            continue;
        }
        out[done++] = ym_clamp16(ym_voice_sample(v) * YM_MIX_GAIN / 128);
        s->samples_played++;
    }
    return done;
}

static void ym_tracker_apply_frame(YmSampler *s) {
    const YmSong *song = s->song;
    const YmTrackerCell *cells = &song->tracker_cells[size_t(s->frame) * song->tracker_voices];
    for (uint32_t i = 0; i < song->tracker_voices; i++) {
        YmSamplerVoice *v = &s->voices[i];
        const YmTrackerCell &cell = cells[i];
        if (cell.sample != YM_TRACKER_NO_SAMPLE && cell.sample < song->tracker_samples.size()) {
            const YmTrackerSample &sample = song->tracker_samples[cell.sample];
            v->data = sample.length ? song->pcm.data() + sample.offset : nullptr;
            v->length = sample.length;
            v->repeats = sample.length <= YM_TRACKER_LOOP_LENGTH;
            v->pos_q16 = 0;
        }
        v->volume = cell.volume;
        v->step_q16 = ym_step_q16(cell.rate, s->sample_rate);
    }
}

static size_t ym_tracker_render(YmSampler *s, int16_t *out, size_t count, bool loop) {
    const YmSong *song = s->song;
    size_t done = 0;
    while (done < count) {
        if (s->samples_left == 0) {
            if (s->frame >= song->frame_count) {
                if (!loop) {
                    s->finished = true;
                    break;
                }
                s->frame = song->loop_frame;
                s->restarts++;
            }
            ym_tracker_apply_frame(s);
            s->frame++;
            uint32_t length = s->frame_q16 + s->frame_fraction;
            s->samples_left = length >> 16;
            s->frame_fraction = length & 0xFFFF;
            continue;
        }
        // The frame's samples, in pieces of at most YM_TRACKER_PIECE, voice by voice.
        int32_t sums[YM_TRACKER_PIECE];
        size_t piece = count - done;
        if (piece > s->samples_left) piece = s->samples_left;
        if (piece > YM_TRACKER_PIECE) piece = YM_TRACKER_PIECE;
        memset(sums, 0, piece * sizeof sums[0]);
        for (uint32_t i = 0; i < song->tracker_voices; i++)
            ym_voice_add(&s->voices[i], sums, uint32_t(piece));
        for (size_t i = 0; i < piece; i++)
            out[done + i] = ym_clamp16(sums[i] * YM_TRACKER_GAIN_Q7 / 128);
        done += piece;
        s->samples_left -= uint32_t(piece);
    }
    return done;
}

size_t ym_sampler_render(YmSampler *s, int16_t *out, size_t count, bool loop) {
    if (s->finished) return 0;
    return s->song->kind == YM_KIND_MIX ? ym_mix_render(s, out, count, loop)
                                        : ym_tracker_render(s, out, count, loop);
}
