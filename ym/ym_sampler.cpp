// MIX1 and YMT playback.
#include "ym/ym_sampler.h"

#include <string.h>

// A MIX1 stream is a whole mix: its full scale reaches about 40 % of the
// output range. A tracker voice at full volume gets a third of that.
#define YM_MIX_GAIN 100
#define YM_TRACKER_GAIN_Q7 33  // per voice, applied to sample * volume / 128

static uint32_t ym_step_q16(uint32_t rate, uint32_t sample_rate) {
    return uint32_t((uint64_t(rate) << 16) / sample_rate);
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
    if (s->song->kind == YM_KIND_MIX) return uint32_t(s->samples_played * 1000 / s->sample_rate);
    uint32_t frame = s->frame ? s->frame - 1 : 0;
    return uint32_t(uint64_t(frame) * 1000 / s->song->frame_rate);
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
        v->pos_q16 %= uint64_t(v->length) << 16;
        index = uint32_t(v->pos_q16 >> 16);
    }
    uint32_t next = index + 1 < v->length ? index + 1 : (v->repeats ? 0 : index);
    int32_t a = v->data[index], b = v->data[next];
    int32_t frac = int32_t(v->pos_q16 & 0xFFFF);
    int32_t value = a + (((b - a) * frac) >> 16);
    v->pos_q16 += v->step_q16;
    return value * int32_t(v->volume);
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
        int32_t sum = 0;
        for (uint32_t i = 0; i < song->tracker_voices; i++) sum += ym_voice_sample(&s->voices[i]);
        out[done++] = ym_clamp16(sum * YM_TRACKER_GAIN_Q7 / 128);
        s->samples_left--;
    }
    return done;
}

size_t ym_sampler_render(YmSampler *s, int16_t *out, size_t count, bool loop) {
    if (s->finished) return 0;
    return s->song->kind == YM_KIND_MIX ? ym_mix_render(s, out, count, loop)
                                        : ym_tracker_render(s, out, count, loop);
}
