#include "codecs/resample/stream_resampler.h"

#include <speex/speex_resampler.h>

// The library's lowest quality: a 16-tap filter for 48000 Hz (8 taps when
// raising the rate), whose images and aliases of a tone stay more than 65 dB
// below it. Each step up doubles the work per output frame.
#define RESAMPLER_QUALITY SPEEX_RESAMPLER_QUALITY_MIN

bool stream_resampler_converts(uint32_t rate) {
    return rate != AUDIO_SAMPLE_RATE && rate > 0 && rate <= RESAMPLER_MAX_RATE;
}

bool stream_resampler_prepare(StreamResampler *r, const uint32_t *rates, unsigned count) {
    r->rate = 0;
    r->drain_left = 0;
    for (unsigned i = 0; i < count; i++) {
        uint32_t rate = rates[i];
        if (!stream_resampler_converts(rate) || rate == r->state_rate) continue;
        if (r->state == nullptr) {
            int error = 0;
            r->state = speex_resampler_init(2, rate, AUDIO_SAMPLE_RATE, RESAMPLER_QUALITY, &error);
            if (r->state == nullptr) return false;
        } else if (speex_resampler_set_rate(r->state, rate, AUDIO_SAMPLE_RATE) !=
                   RESAMPLER_ERR_SUCCESS) {
            // The library grows its filter and history stores for a new rate
            // and never shrinks them; a failure means no memory for them.
            stream_resampler_release(r);
            return false;
        }
        r->state_rate = rate;
    }
    return true;
}

void stream_resampler_release(StreamResampler *r) {
    if (r->state != nullptr) speex_resampler_destroy(r->state);
    r->state = nullptr;
    r->state_rate = 0;
    r->rate = 0;
    r->drain_left = 0;
}

void stream_resampler_start(StreamResampler *r, uint32_t rate) {
    if (r->state == nullptr) return;
    if (rate != r->state_rate) {
        speex_resampler_set_rate(r->state, rate, AUDIO_SAMPLE_RATE);
        r->state_rate = rate;
    }
    if (r->rate == 0) {
        speex_resampler_reset_mem(r->state);
        // The filter's delay is left out: output frame 0 is input frame 0.
        speex_resampler_skip_zeros(r->state);
    }
    r->rate = rate;
    r->drain_left = 0;
}

void stream_resampler_stop(StreamResampler *r) {
    r->rate = 0;
    r->drain_left = 0;
}

// Held to the 16-bit range and rounded to the nearest sample, without a
// branch so that the compiler can convert several at once: moved up by
// 32768.5 the value is positive, where truncation rounds down. (A NaN, which
// samples never give, becomes -32768.)
static inline int16_t resampler_to_sample(float value) {
    value = value >= -32768.0f ? value : -32768.0f;
    value = value <= 32767.0f ? value : 32767.0f;
    return (int16_t)((int32_t)(value + 32768.5f) - 32768);
}

// One call into the library: `in` null feeds silence.
static unsigned resampler_run(StreamResampler *r, const int16_t *in, unsigned *in_frames,
                              int16_t *out, unsigned out_frames) {
    unsigned chunk = *in_frames < RESAMPLER_CHUNK_FRAMES ? *in_frames : RESAMPLER_CHUNK_FRAMES;
    unsigned room = out_frames < AUDIO_BLOCK_FRAMES ? out_frames : AUDIO_BLOCK_FRAMES;
    if (in != nullptr)
        for (unsigned i = 0; i < chunk * 2; i++) r->in[i] = (float)in[i];
    spx_uint32_t used = chunk, made = room;
    speex_resampler_process_interleaved_float(r->state, in != nullptr ? r->in : nullptr, &used,
                                              r->out, &made);
    for (unsigned i = 0; i < made * 2; i++) out[i] = resampler_to_sample(r->out[i]);
    *in_frames = used;
    return made;
}

unsigned stream_resampler_convert(StreamResampler *r, const int16_t *in, unsigned *in_frames,
                                  int16_t *out, unsigned out_frames) {
    unsigned used = 0, made = 0;
    if (r->state == nullptr || r->rate == 0) {
        *in_frames = 0;
        return 0;
    }
    while (used < *in_frames && made < out_frames) {
        // Only what the room left needs, so no frame is turned into floats twice.
        unsigned wanted = stream_resampler_input_for(r->rate, out_frames - made) + 1;
        unsigned left = *in_frames - used;
        unsigned take = wanted < left ? wanted : left;
        unsigned taken = take;
        unsigned got = resampler_run(r, in + used * 2, &taken, out + made * 2, out_frames - made);
        used += taken;
        made += got;
        if (taken == 0 && got == 0) break;
    }
    *in_frames = used;
    return made;
}

void stream_resampler_finish(StreamResampler *r) {
    if (r->state == nullptr || r->rate == 0) return;
    r->drain_left = (uint32_t)speex_resampler_get_input_latency(r->state);
    if (r->drain_left == 0) stream_resampler_stop(r);
}

bool stream_resampler_draining(const StreamResampler *r) {
    return r->drain_left > 0;
}

unsigned stream_resampler_drain(StreamResampler *r, int16_t *out, unsigned out_frames) {
    unsigned made = 0;
    while (r->drain_left > 0 && made < out_frames) {
        unsigned taken = r->drain_left;
        unsigned got = resampler_run(r, nullptr, &taken, out + made * 2, out_frames - made);
        // A library that takes no more silence has nothing left to give.
        r->drain_left = taken == 0 && got == 0 ? 0 : r->drain_left - taken;
        made += got;
    }
    if (r->drain_left == 0) stream_resampler_stop(r);
    return made;
}

unsigned stream_resampler_input_for(uint32_t rate, unsigned out_frames) {
    uint64_t frames = ((uint64_t)out_frames * rate + AUDIO_SAMPLE_RATE - 1) / AUDIO_SAMPLE_RATE;
    return (unsigned)frames;
}
