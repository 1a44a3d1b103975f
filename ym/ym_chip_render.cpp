// The YM2149's rendering: events at their ticks, generators averaged over
// each output sample, the sample's steps drawn band-limited, and the output
// stage (DC removal, gain, clipping).
#include "ym/ym_chip_parts.h"

static inline uint32_t ym_phase(const YmChip *c, uint32_t offset_q16) {
    uint32_t phase = uint32_t((uint64_t(offset_q16) * c->phase_scale) >> 32);
    return phase < YM_BLEP_PHASES ? phase : YM_BLEP_PHASES - 1;
}

// Notes a step of the output within the sample being rendered; the sample's
// steps are drawn together when it ends. The largest is kept apart.
void ym_add_step(YmChip *c, uint32_t offset_q16, int32_t delta) {
    uint32_t phase = ym_phase(c, offset_q16);
    if (c->step_count++ == 0) {
        c->step_phase = phase;
        c->step_first = delta;
        return;
    }
    if ((delta < 0 ? -delta : delta) > (c->step_first < 0 ? -c->step_first : c->step_first)) {
        uint32_t swap_phase = c->step_phase;
        int32_t swap_delta = c->step_first;
        c->step_phase = phase;
        c->step_first = delta;
        phase = swap_phase;
        delta = swap_delta;
    }
    if (c->rest_count++ == 0) {
        c->rest_phase = phase;
        c->rest_first = delta;
    }
    c->step_sum += delta;
    c->step_moment += delta * (int32_t(phase) - YM_BLEP_PHASES / 2);
}

static inline void ym_draw_step(YmChip *c, int32_t *ring, uint32_t phase, int32_t delta) {
    const int16_t *taps = c->blep + phase * YM_BLEP_TAPS;
    for (int k = 0; k < YM_BLEP_TAPS; k++) ring[k] += delta * taps[k];
}

// The largest step, and a second one, are drawn at their exact phases. When
// more fall in the sample, the others are drawn as one step of their summed
// size in the sample's middle and an impulse for how far their sizes lie from
// it (exact for their sum and mean time): at most three kernels a sample
// however many steps fall in it, and the error stays with the smaller steps.
static void ym_draw_steps(YmChip *c) {
    int32_t *ring = c->ring + (c->ring_pos & YM_RING_MASK);
    ym_draw_step(c, ring, c->step_phase, c->step_first);
    if (c->rest_count == 1) {
        ym_draw_step(c, ring, c->rest_phase, c->rest_first);
    } else if (c->rest_count > 1) {
        const int16_t *taps = c->blep + (YM_BLEP_PHASES / 2) * YM_BLEP_TAPS;
        const int16_t *slope = c->slope;
        int32_t sum = c->step_sum;
        // Q8 phases to the slope's Q4 (moment times slope is then Q14, as the steps).
        int32_t moment = c->step_moment / (1 << (8 - (YM_BLEP_UNIT_BITS - YM_SLOPE_UNIT_BITS)));
        for (int k = 0; k < YM_BLEP_TAPS; k++) ring[k] += sum * taps[k] + moment * slope[k];
    }
    c->step_count = 0;
    c->rest_count = 0;
    c->step_sum = 0;
    c->step_moment = 0;
}

// A change of the output exactly at a sample boundary: seen through the
// one-sample box, half of it lands in this sample and half in the next.
static inline void ym_add_boundary_step(int32_t *ring, uint32_t ring_pos, int32_t delta) {
    int32_t *box = ring + (ring_pos & YM_RING_MASK) + YM_BLEP_DELAY;
    box[0] += delta * (1 << (YM_BLEP_UNIT_BITS - 1));
    box[1] += delta * (1 << (YM_BLEP_UNIT_BITS - 1));
}

static void ym_add_box_step(YmChip *c, uint32_t offset_q16, int32_t delta) {
    const int16_t *taps = c->box + ym_phase(c, offset_q16) * YM_BOX_TAPS;
    int32_t *ring = c->ring + (c->ring_pos & YM_RING_MASK) + YM_BLEP_DELAY;
    for (int k = 0; k < YM_BOX_TAPS; k++) ring[k] += delta * taps[k];
}

// A tone flips at tick t (or, idle, is put off). True when the output moved.
static inline bool ym_tone_event(YmChip *c, int v, uint32_t t) {
    if (!c->tone_running[v]) {
        c->due[v] = t + YM_IDLE_HORIZON;
        return false;
    }
    c->tone_bit[v] ^= 1;
    c->tone_gain[v] = uint8_t(2 * c->tone_bit[v]);
    c->tone_next[v] += ym_tone_ticks(c, v);
    c->due[v] = c->tone_next[v];
    // The voice's gain went from 0 to 2 or back: its kind's sum moves.
    int32_t sign = c->tone_bit[v] ? 2 : -2;
    uint32_t level = c->level[v];
    bool noise = !(c->mixer & (8u << v));
    if (level & 0x10) {
        if (noise)
            c->mix_envelope_noise += sign;
        else
            c->mix_envelope += sign;
    } else {
        int32_t out = sign * c->dac[(level & 0x0F) * 2 + 1];
        if (noise)
            c->mix_fixed_noise += out;
        else
            c->mix_fixed += out;
    }
    return true;
}

// Runs the events before `limit`, the first tick of the next sample, in
// their order.
static void ym_run_events(YmChip *c, uint32_t limit) {
    const uint32_t now = c->now, start_q16 = c->now_frac >> 16;
    uint32_t t = c->next_event;
    do {
        const uint32_t offset_q16 = ((t - now) << 16) - start_q16;
        bool changed = false;
        if (c->due[0] == t) changed |= ym_tone_event(c, 0, t);
        if (c->due[1] == t) changed |= ym_tone_event(c, 1, t);
        if (c->due[2] == t) changed |= ym_tone_event(c, 2, t);
        if (c->due[YM_DUE_ENVELOPE] == t) {
            if (c->envelope_running && !c->envelope_fast) {
                // One step on: a running envelope is in a sliding segment.
                uint32_t shape = c->envelope_shape, segment = c->envelope_segment;
                uint32_t pos = c->envelope_pos + 1u;
                if (pos == YM_ENV_STEPS) pos = 0, segment ^= 1;
                uint8_t level =
                    c->envelope_levels[shape * YM_ENV_CYCLE + segment * YM_ENV_STEPS + pos];
                c->envelope_pos = uint8_t(pos);
                c->envelope_segment = uint8_t(segment);
                c->envelope_level = level;
                c->envelope_out = c->dac[level];
                c->envelope_next += ym_envelope_ticks(c);
                if (!ym_segment_slides(kYmEnvelopeShapes[shape][segment]))
                    c->envelope_running = false;
                changed = true;
            }
            c->due[YM_DUE_ENVELOPE] =
                c->envelope_running && !c->envelope_fast ? c->envelope_next : t + YM_IDLE_HORIZON;
        }
        if (changed) {
            int32_t delta = ym_output_change(c);
            if (delta) ym_add_step(c, offset_q16, delta);
        }
        if (c->due[YM_DUE_NOISE] == t) {
            if (c->noise_running && !c->noise_fast) {
                // 17-bit LFSR: bit 0 XOR bit 3 enters at bit 16; bit 0 is the output.
                uint32_t feedback = (c->noise_lfsr ^ (c->noise_lfsr >> 3)) & 1;
                c->noise_lfsr = (c->noise_lfsr >> 1) | (feedback << 16);
                c->noise_next += ym_noise_ticks(c);
                c->due[YM_DUE_NOISE] = c->noise_next;
                uint8_t bit = uint8_t(c->noise_lfsr & 1);
                if (bit != c->noise_bit) {
                    c->noise_bit = bit;
                    c->noise_gain = bit ? 4096 : 0;
                    int32_t delta = ym_output_change(c);
                    if (delta) ym_add_box_step(c, offset_q16, delta);
                }
            } else {
                c->due[YM_DUE_NOISE] = t + YM_IDLE_HORIZON;
            }
        }
        ym_pick_next_event(c);
        t = c->next_event;
    } while (ym_before(t, limit));
}

// The output stage of one sample: the ring's slot into the running sum, DC
// removal, gain and clipping.
static inline int16_t ym_output_sample(int32_t *ring, uint32_t ring_pos, int32_t *integrator,
                                       int32_t *dc) {
    int32_t *slot = ring + (ring_pos & YM_RING_MASK);
    *integrator += slot[0] + slot[YM_BLEP_RING];
    slot[0] = 0;
    slot[YM_BLEP_RING] = 0;
    // Right shifts of negative values are arithmetic on every target.
    int32_t x = *integrator >> 11;  // Q3 DAC units
    *dc += (x * 256 - *dc) >> YM_HIGH_PASS_SHIFT;
    int32_t sample = ((x - (*dc >> 8)) * YM_OUTPUT_GAIN) >> 15;
    if (uint32_t(sample + 32768) > 65535u) sample = sample < 0 ? -32768 : 32767;
    return int16_t(sample);
}

// Set bits of the numbers 0..255.
struct YmBitCounts {
    uint8_t counts[256];
};
static constexpr YmBitCounts ym_build_bit_counts(void) {
    YmBitCounts table{};
    table.counts[0] = 0;
    for (int i = 1; i < 256; i++) table.counts[i] = uint8_t(table.counts[i >> 1] + (i & 1));
    return table;
}
static constexpr YmBitCounts kYmBitCounts = ym_build_bit_counts();

// Set bits of a number below 2^16.
static inline uint32_t ym_count_bits(uint32_t x) {
    return uint32_t(kYmBitCounts.counts[x & 0xFF]) + kYmBitCounts.counts[x >> 8];
}

// The register shifts right, so its next outputs are its next bits: up to 14
// shifts are done at once, the feedback bits entering together. Adds the
// number of 1s among the outputs and returns the register after `shifts`.
static inline uint32_t ym_noise_shift(uint32_t lfsr, uint32_t shifts, uint32_t *ones) {
    while (shifts > 0) {
        uint32_t n = shifts < 14 ? shifts : 14;
        uint32_t mask = (1u << n) - 1;
        *ones += ym_count_bits((lfsr >> 1) & mask);
        lfsr = (lfsr >> n) | (((lfsr ^ (lfsr >> 3)) & mask) << (17 - n));
        shifts -= n;
    }
    return lfsr;
}

// 4096 / n in Q16, for the share of a sample's n ticks.
#define YM_MAX_SAMPLE_TICKS 128
struct YmShares {
    uint32_t q16[YM_MAX_SAMPLE_TICKS + 1];
};
static constexpr YmShares ym_build_shares(void) {
    YmShares table{};
    for (uint32_t n = 1; n <= YM_MAX_SAMPLE_TICKS; n++) table.q16[n] = (4096u << 16) / n;
    return table;
}
static constexpr YmShares kYmShares = ym_build_shares();

// The noise over the whole ticks [first, limit) whose starts fall in the
// sample: their share with the bit at 1 (noise is noise; a tick's worth of
// timing does not matter here).
static inline void ym_average_noise(YmChip *c, uint32_t first, uint32_t limit) {
    const uint32_t period = ym_noise_ticks(c);
    const uint32_t next = c->noise_next;
    const uint32_t ticks = limit - first;
    const uint32_t first_bit = c->noise_bit;
    uint32_t ones = first_bit ? ticks : 0;  // ticks with the bit at 1
    if (ym_before(next, limit)) {
        uint32_t shifts = (limit - next - 1) / period + 1, bits = 0;
        uint32_t lfsr = ym_noise_shift(c->noise_lfsr, shifts, &bits);
        uint32_t bit = lfsr & 1;
        uint32_t last = next + (shifts - 1) * period;
        ones = (first_bit ? next - first : 0) + (bits - bit) * period + (bit ? limit - last : 0);
        c->noise_lfsr = lfsr;
        c->noise_next = next + shifts * period;
        c->noise_bit = uint8_t(bit);
    }
    if (ticks <= YM_MAX_SAMPLE_TICKS)
        c->noise_gain = (ones * kYmShares.q16[ticks]) >> 16;
    else
        c->noise_gain = ticks ? uint32_t((uint64_t(ones) << 12) / ticks) : c->noise_gain;
}

// The averaged generators' part of a sample: their means over it, and the
// change of the voices that follow them. Averages are already smoothed over
// the sample, so the change is a box step at its start (half in this output
// sample, half in the next), which times it right.
// (A running averaged envelope has its own run, ym_envelope_run.)
static inline void ym_sample_averages(YmChip *c, uint32_t now, uint32_t now_frac, uint32_t limit) {
    // An envelope that came to hold in the last sample is stepped again.
    if (c->envelope_fast && !c->envelope_running) ym_schedule(c);
    if (c->noise_fast) ym_average_noise(c, now + (now_frac != 0), limit);
    c->stale_voices = 0;
    ym_add_boundary_step(c->ring, c->ring_pos, ym_output_change(c));
}

// Samples, up to `most`, that end before the next event: nothing but the
// output happens in them. Counted low rather than high (rounding up the sample
// length, down the time left), so that no event is passed over.
static inline size_t ym_quiet_samples(const YmChip *c, size_t most, uint32_t samples_worth) {
    uint32_t ticks = c->next_event - c->now;
    // Too few for the division to pay (or, never, an event behind).
    if (int32_t(ticks) <= int32_t(samples_worth * c->ticks_per_sample + 2)) return 0;
    if (ticks > 0x7FFF) ticks = 0x7FFF;
    uint32_t left_q16 = (ticks << 16) - (c->now_frac >> 16) - 1;
    size_t quiet = left_q16 / c->sample_ticks_q16;
    return quiet < most ? quiet : most;
}

// Samples [i, end) while the noise is averaged and the envelope is not (busy
// songs' usual state): the same as the full sample in ym_chip_render, with
// the noise and the mix kept at hand and stored only around the samples that
// hold events or steps.
template <typename OutputSample>
static void ym_noise_run(YmChip *c, int16_t *out, size_t i, size_t end,
                         OutputSample &output_sample) {
    uint32_t now = c->now, now_frac = c->now_frac;
    uint32_t lfsr = c->noise_lfsr, next = c->noise_next, bit = c->noise_bit;
    uint32_t gain = c->noise_gain;
    uint32_t ring_pos = c->ring_pos;
    const uint32_t period = ym_noise_ticks(c);
    const uint32_t sample_ticks = c->ticks_per_sample, sample_frac = c->ticks_per_sample_frac;
    int32_t output = c->output;
    int32_t envelope = c->envelope_out;
    int32_t steady = c->mix_fixed + envelope * c->mix_envelope;
    int32_t fixed_noise = c->mix_fixed_noise, envelope_noise = c->mix_envelope_noise;
    uint32_t next_event = c->next_event;
    bool steps = c->step_count != 0;  // from register writes, at the first sample
    int32_t *const ring = c->ring;
    for (; i < end; i++) {
        uint32_t end_frac = now_frac + sample_frac;
        uint32_t sample_end = now + sample_ticks + (end_frac < now_frac);
        uint32_t limit = sample_end + (end_frac != 0);
        uint32_t first = now + (now_frac != 0);
        uint32_t ticks = limit - first;
        uint32_t ones = bit ? ticks : 0;
        if (ym_before(next, limit)) {
            uint32_t shifts = (limit - next - 1) / period + 1, bits = 0;
            lfsr = ym_noise_shift(lfsr, shifts, &bits);
            uint32_t last_bit = lfsr & 1;
            uint32_t last = next + (shifts - 1) * period;
            ones = (bit ? next - first : 0) + (bits - last_bit) * period +
                   (last_bit ? limit - last : 0);
            next += shifts * period;
            bit = last_bit;
        }
        gain = ticks <= YM_MAX_SAMPLE_TICKS ? (ones * kYmShares.q16[ticks]) >> 16
                                            : uint32_t((uint64_t(ones) << 12) / ticks);
        int32_t doubled = steady + int32_t((uint32_t(fixed_noise) * gain) >> 12) +
                          int32_t((uint32_t(envelope) * gain) >> 12) * envelope_noise;
        int32_t delta = (doubled >> 1) - output;
        output += delta;
        ym_add_boundary_step(ring, ring_pos, delta);
        if (ym_before(next_event, limit) || steps) {
            // Tones and the envelope step within the sample, on the new average.
            c->now = now;
            c->now_frac = now_frac;
            c->noise_gain = gain;
            c->output = output;
            c->ring_pos = ring_pos;
            if (ym_before(c->next_event, limit)) ym_run_events(c, limit);
            if (c->step_count) ym_draw_steps(c);
            steps = false;
            next_event = c->next_event;
            output = c->output;
            envelope = c->envelope_out;
            steady = c->mix_fixed + envelope * c->mix_envelope;
            fixed_noise = c->mix_fixed_noise;
            envelope_noise = c->mix_envelope_noise;
        }
        now = sample_end;
        now_frac = end_frac;
        out[i] = output_sample(ring_pos++);
    }
    c->noise_gain = gain;
    c->ring_pos = ring_pos;
    c->now = now;
    c->now_frac = now_frac;
    c->noise_lfsr = lfsr;
    c->noise_next = next;
    c->noise_bit = uint8_t(bit);
    c->output = output;
}

// Samples from i on while the envelope is averaged (every generator at its
// fastest): the same as the full sample in ym_chip_render, with the envelope,
// the noise and the mix kept at hand and stored only around the samples that
// hold events or steps. Returns where it stopped: at `end`, or after the
// sample in which a holding shape reached its hold. Out of line, with the
// output stage's state in the chip, so that ym_chip_render's own paths keep
// theirs in registers.
__attribute__((noinline)) static size_t ym_envelope_run(YmChip *c, int16_t *out, size_t i,
                                                        size_t end) {
    int32_t integrator = c->integrator, dc = c->dc;
    uint32_t now = c->now, now_frac = c->now_frac;
    uint32_t ring_pos = c->ring_pos;
    const uint32_t sample_ticks = c->ticks_per_sample, sample_frac = c->ticks_per_sample_frac;
    const uint32_t average_scale = c->average_scale;
    int32_t *const ring = c->ring;
    const int32_t *const dac = c->dac;
    // The envelope: its position counts steps over both segments (0..63).
    const uint32_t shape = c->envelope_shape;
    const uint32_t *const sums = c->envelope_sums + shape * YM_ENV_SUMS;
    const uint8_t *const levels = c->envelope_levels + shape * YM_ENV_CYCLE;
    const bool cycles = ym_shape_cycles(shape);
    const uint32_t envelope_period = ym_envelope_ticks(c);
    uint32_t envelope_next = c->envelope_next;
    uint32_t pos = c->envelope_segment * YM_ENV_STEPS + c->envelope_pos;
    uint32_t level = c->envelope_level;
    int32_t envelope = c->envelope_out;
    bool holds = false;
    // The noise, averaged here or stepped among the events.
    const bool noise_fast = c->noise_fast;
    const uint32_t noise_period = ym_noise_ticks(c);
    uint32_t lfsr = c->noise_lfsr, noise_next = c->noise_next, bit = c->noise_bit;
    uint32_t gain = c->noise_gain;
    // The mix.
    int32_t output = c->output;
    int32_t fixed = c->mix_fixed, fixed_noise = c->mix_fixed_noise;
    int32_t envelope_mix = c->mix_envelope, envelope_noise = c->mix_envelope_noise;
    uint32_t next_event = c->next_event;
    bool steps = c->step_count != 0;  // from register writes, at the first sample
    c->stale_voices = 0;
    while (i < end && !holds) {
        uint32_t end_frac = now_frac + sample_frac;
        uint32_t sample_end = now + sample_ticks + (end_frac < now_frac);
        uint32_t limit = sample_end + (end_frac != 0);
        if (noise_fast) {
            uint32_t first = now + (now_frac != 0);
            uint32_t ticks = limit - first;
            uint32_t ones = bit ? ticks : 0;
            if (ym_before(noise_next, limit)) {
                uint32_t shifts = (limit - noise_next - 1) / noise_period + 1, bits = 0;
                lfsr = ym_noise_shift(lfsr, shifts, &bits);
                uint32_t last_bit = lfsr & 1;
                uint32_t last = noise_next + (shifts - 1) * noise_period;
                ones = (bit ? noise_next - first : 0) + (bits - last_bit) * noise_period +
                       (last_bit ? limit - last : 0);
                noise_next += shifts * noise_period;
                bit = last_bit;
            }
            gain = ticks <= YM_MAX_SAMPLE_TICKS ? (ones * kYmShares.q16[ticks]) >> 16
                                                : uint32_t((uint64_t(ones) << 12) / ticks);
        }
        // The envelope's mean: its steps' outputs weighted by how long each
        // holds in the sample, in Q8 ticks from the sample's start (an event
        // at tick t holds from t on).
        const uint32_t start8 = now_frac >> 24;
        const uint32_t length8 = ((sample_end - now) << 8) + (end_frac >> 24) - start8;
        const uint32_t count = ym_events_before(envelope_next, envelope_period, limit);
        const int32_t level_out = dac[level];
        envelope = level_out;
        if (count > 0) {
            uint32_t first = ((envelope_next - now) << 8) - start8;
            uint32_t last = first + (((count - 1) * envelope_period) << 8);
            uint32_t middle, final;  // outputs of the steps between, and of the last
            if (pos + count < YM_ENV_SUMS - 1) {
                middle = sums[pos + count] - sums[pos + 1];
                final = sums[pos + count + 1] - sums[pos + count];
            } else {
                middle = ym_envelope_sum(c, pos + 1, count - 1);
                final = ym_envelope_sum(c, pos + count, 1);
            }
            uint64_t area = uint64_t(level_out) * first +
                            uint64_t(middle) * (envelope_period << 8) +
                            uint64_t(final) * (length8 - last);
            pos += count;
            if (cycles) {
                pos %= YM_ENV_CYCLE;
            } else if (pos >= YM_ENV_STEPS) {
                pos = YM_ENV_STEPS;
                holds = true;  // stepped again after this sample
            }
            level = levels[pos];
            envelope_next += count * envelope_period;
            envelope = int32_t((area * average_scale) >> 32);
        }
        int32_t doubled = fixed + int32_t((uint32_t(fixed_noise) * gain) >> 12) +
                          envelope * envelope_mix +
                          int32_t((uint32_t(envelope) * gain) >> 12) * envelope_noise;
        int32_t delta = (doubled >> 1) - output;
        output += delta;
        ym_add_boundary_step(ring, ring_pos, delta);
        if (ym_before(next_event, limit) || steps) {
            // Tones (and a stepped noise) within the sample, on the new averages.
            c->now = now;
            c->now_frac = now_frac;
            c->envelope_out = envelope;
            c->noise_gain = gain;
            c->output = output;
            c->integrator = integrator;
            c->dc = dc;
            c->ring_pos = ring_pos;
            if (ym_before(c->next_event, limit)) ym_run_events(c, limit);
            if (c->step_count) ym_draw_steps(c);
            steps = false;
            next_event = c->next_event;
            output = c->output;
            gain = c->noise_gain;
            fixed = c->mix_fixed;
            fixed_noise = c->mix_fixed_noise;
            envelope_mix = c->mix_envelope;
            envelope_noise = c->mix_envelope_noise;
        }
        now = sample_end;
        now_frac = end_frac;
        out[i++] = ym_output_sample(ring, ring_pos++, &integrator, &dc);
    }
    c->now = now;
    c->now_frac = now_frac;
    c->ring_pos = ring_pos;
    c->envelope_next = envelope_next;
    c->envelope_out = envelope;
    c->envelope_segment = uint8_t(pos / YM_ENV_STEPS);
    c->envelope_pos = uint8_t(pos % YM_ENV_STEPS);
    c->envelope_level = uint8_t(level);
    if (holds) c->envelope_running = false;
    if (noise_fast) {  // else the events moved the noise
        c->noise_lfsr = lfsr;
        c->noise_next = noise_next;
        c->noise_bit = uint8_t(bit);
    }
    c->noise_gain = gain;
    c->output = output;
    c->integrator = integrator;
    c->dc = dc;
    return i;
}

void ym_chip_render(YmChip *c, int16_t *out, size_t count) {
    int32_t integrator = c->integrator, dc = c->dc;
    int32_t *const ring = c->ring;
    auto output_sample = [&](uint32_t ring_pos) {
        return ym_output_sample(ring, ring_pos, &integrator, &dc);
    };
    for (size_t i = 0; i < count;) {
        if (c->noise_fast && !c->envelope_fast && !c->stale_voices) {
            // Nothing in the events changes which generators are averaged.
            ym_noise_run(c, out, i, count, output_sample);
            break;
        }
        if (!(c->averaged_voices | c->stale_voices | c->step_count)) {
            size_t quiet = ym_quiet_samples(c, count - i, 2);
            if (quiet > 0) {
                uint32_t ring_pos = c->ring_pos;
                for (size_t end = i + quiet; i < end; i++) out[i] = output_sample(ring_pos++);
                c->ring_pos = ring_pos;
                // The time moves on by `quiet` samples (Q32 ticks).
                uint64_t time = (uint64_t(c->now) << 32 | c->now_frac) +
                                uint64_t(quiet) * (uint64_t(c->ticks_per_sample) << 32 |
                                                   c->ticks_per_sample_frac);
                c->now = uint32_t(time >> 32);
                c->now_frac = uint32_t(time);
                continue;
            }
        }
        uint32_t now = c->now, now_frac = c->now_frac;
        uint32_t end_frac = now_frac + c->ticks_per_sample_frac;
        uint32_t end = now + c->ticks_per_sample + (end_frac < now_frac);
        uint32_t limit = end + (end_frac != 0);
        if (c->averaged_voices | c->stale_voices) {
            if (c->envelope_fast && c->envelope_running) {
                // Nothing in the events changes which generators are averaged
                // until the envelope holds.
                c->integrator = integrator;
                c->dc = dc;
                i = ym_envelope_run(c, out, i, count);
                integrator = c->integrator;
                dc = c->dc;
                continue;
            }
            ym_sample_averages(c, now, now_frac, limit);
        }
        if (ym_before(c->next_event, limit)) ym_run_events(c, limit);
        if (c->step_count) ym_draw_steps(c);
        c->now = end;
        c->now_frac = end_frac;
        out[i++] = output_sample(c->ring_pos++);
    }
    c->integrator = integrator;
    c->dc = dc;
}
