// YM2149 emulation: tone, noise and envelope generators driven by events at
// their exact ticks (or averaged over each output sample when they change
// faster than that), the mixer, the logarithmic DAC and a band-limited output.
#include "ym/ym_chip.h"

#include <string.h>

#include "ym/ym_chip_parts.h"

// The YM2149's output for the 32 envelope steps in units of YM_DAC_MAX: the
// curve published with the Ayumi AY/YM emulator, rounded (tools/ym's
// ym_blep_design.cpp keeps the curve itself). A fixed level v sounds like
// envelope step 2v + 1, so fixed level 0 is silent.
const int32_t kYmDac[32] = {0,    0,    31,   56,   84,   103,  126,  155,  194,  240,  289,
                            328,  391,  472,  551,  629,  746,  895,  1052, 1203, 1428, 1711,
                            1995, 2285, 2720, 3269, 3815, 4360, 5179, 6176, 7187, 8192};

// Envelope shapes as two segments of 32 steps (see ym_chip_parts.h).
const uint8_t kYmEnvelopeShapes[16][2] = {
    {YM_ENV_FALL, YM_ENV_BOTTOM}, {YM_ENV_FALL, YM_ENV_BOTTOM}, {YM_ENV_FALL, YM_ENV_BOTTOM},
    {YM_ENV_FALL, YM_ENV_BOTTOM}, {YM_ENV_RISE, YM_ENV_BOTTOM}, {YM_ENV_RISE, YM_ENV_BOTTOM},
    {YM_ENV_RISE, YM_ENV_BOTTOM}, {YM_ENV_RISE, YM_ENV_BOTTOM}, {YM_ENV_FALL, YM_ENV_FALL},
    {YM_ENV_FALL, YM_ENV_BOTTOM}, {YM_ENV_FALL, YM_ENV_RISE},   {YM_ENV_FALL, YM_ENV_TOP},
    {YM_ENV_RISE, YM_ENV_RISE},   {YM_ENV_RISE, YM_ENV_TOP},    {YM_ENV_RISE, YM_ENV_FALL},
    {YM_ENV_RISE, YM_ENV_BOTTOM}};

uint32_t ym_chip_fixed_level_output(int level) {
    return uint32_t(kYmDac[(level & 15) * 2 + 1]);
}

static uint8_t ym_segment_level(uint8_t segment, uint32_t pos) {
    switch (segment) {
        case YM_ENV_FALL:
            return uint8_t(YM_ENV_STEPS - 1 - pos);
        case YM_ENV_RISE:
            return uint8_t(pos);
        case YM_ENV_TOP:
            return YM_ENV_STEPS - 1;
        default:
            return 0;
    }
}

void ym_envelope_set_level(YmChip *c) {
    c->envelope_level = ym_segment_level(kYmEnvelopeShapes[c->envelope_shape][c->envelope_segment],
                                         c->envelope_pos);
    if (!c->envelope_fast) c->envelope_out = c->dac[c->envelope_level];
}

// The envelope's position counts steps since the restart: 0..31 the first
// segment, 32..63 the second. Cycling shapes repeat every 64 steps; the others
// hold from step 32 on. Per shape, entry n is the sum of the outputs of steps
// 0..n-1 over two cycles, so that any run of steps sums in O(1).
struct YmEnvelopeSums {
    uint32_t sums[16][YM_ENV_SUMS];
    uint8_t levels[16][YM_ENV_CYCLE];  // the level at each position of the first cycle
};

static YmEnvelopeSums ym_build_envelope_sums(const int32_t dac[32]) {
    YmEnvelopeSums table;
    for (int shape = 0; shape < 16; shape++) {
        uint32_t *sums = table.sums[shape];
        sums[0] = 0;
        for (int n = 0; n + 1 < YM_ENV_SUMS; n++) {
            uint32_t segment = (n / YM_ENV_STEPS) & 1;
            uint32_t pos = n % YM_ENV_STEPS;
            if (!ym_shape_cycles(uint32_t(shape)) && n >= YM_ENV_STEPS) segment = 1, pos = 0;
            uint8_t level = ym_segment_level(kYmEnvelopeShapes[shape][segment], pos);
            sums[n + 1] = sums[n] + uint32_t(dac[level]);
            if (n < YM_ENV_CYCLE) table.levels[shape][n] = level;
        }
    }
    return table;
}

// Sum of the outputs of `count` steps from position `from` on.
uint32_t ym_envelope_sum(const YmChip *c, uint32_t from, uint32_t count) {
    const uint32_t *sums = c->envelope_sums + c->envelope_shape * YM_ENV_SUMS;
    if (ym_shape_cycles(c->envelope_shape)) {
        from %= YM_ENV_CYCLE;
        uint32_t cycles = count / YM_ENV_CYCLE;
        count %= YM_ENV_CYCLE;
        return cycles * sums[YM_ENV_CYCLE] + sums[from + count] - sums[from];
    }
    uint32_t hold = sums[YM_ENV_STEPS + 1] - sums[YM_ENV_STEPS];
    if (from >= YM_ENV_STEPS) return count * hold;
    if (from + count <= YM_ENV_STEPS) return sums[from + count] - sums[from];
    return sums[YM_ENV_STEPS] - sums[from] + (from + count - YM_ENV_STEPS) * hold;
}

void ym_envelope_advance(YmChip *c, uint32_t steps) {
    const uint8_t *segments = kYmEnvelopeShapes[c->envelope_shape];
    if (ym_segment_slides(segments[0]) && ym_segment_slides(segments[1])) steps %= 2 * YM_ENV_STEPS;
    while (steps > 0 && ym_segment_slides(segments[c->envelope_segment])) {
        uint32_t n = YM_ENV_STEPS - c->envelope_pos;
        if (n > steps) n = steps;
        c->envelope_pos = uint8_t(c->envelope_pos + n);
        steps -= n;
        if (c->envelope_pos == YM_ENV_STEPS) {
            c->envelope_pos = 0;
            c->envelope_segment ^= 1;
        }
    }
    ym_envelope_set_level(c);
}

// Brings idle generators up to the pending tick, so that waking one continues
// exactly where the chip's counters would be.
static void ym_chip_catch_up(YmChip *c) {
    uint32_t pending = ym_pending(c);
    for (int v = 0; v < YM_VOICES; v++) {
        if (c->tone_running[v]) continue;
        uint32_t period = ym_tone_ticks(c, v);
        uint32_t flips = ym_events_before(c->tone_next[v], period, pending);
        c->tone_bit[v] ^= uint8_t(flips & 1);
        c->tone_next[v] += flips * period;
    }
    if (!c->envelope_running) {
        uint32_t period = ym_envelope_ticks(c);
        uint32_t steps = ym_events_before(c->envelope_next, period, pending);
        if (steps) ym_envelope_advance(c, steps);
        c->envelope_next += steps * period;
    }
}

// The summed output is a mix of four kinds of voices: fixed levels and
// envelope followers, each with and without noise. Per kind the chip keeps the
// sum of its voices' tone gains (Q1), times their DAC outputs for fixed
// levels; the output then follows the envelope's output and the noise's gain
// without going through the voices again.
void ym_mix_sums(YmChip *c) {
    int32_t fixed = 0, fixed_noise = 0, envelope = 0, envelope_noise = 0;
    for (int v = 0; v < YM_VOICES; v++) {
        int32_t gain = c->tone_gain[v];
        uint32_t level = c->level[v];
        bool noise = !(c->mixer & (8u << v));
        if (level & 0x10) {
            if (noise)
                envelope_noise += gain;
            else
                envelope += gain;
        } else {
            int32_t out = c->dac[(level & 0x0F) * 2 + 1] * gain;
            if (noise)
                fixed_noise += out;
            else
                fixed += out;
        }
    }
    c->mix_fixed = fixed;
    c->mix_fixed_noise = fixed_noise;
    c->mix_envelope = envelope;
    c->mix_envelope_noise = envelope_noise;
}

static void ym_update_output(YmChip *c, uint32_t offset_q16) {
    ym_mix_sums(c);
    int32_t delta = ym_output_change(c);
    if (delta) ym_add_step(c, offset_q16, delta);
}

// Decides which running generators are averaged (those changing at least once
// per output sample) and which are stepped, and when each is next due.
void ym_schedule(YmChip *c) {
    c->noise_fast = c->noise_running && ym_noise_ticks(c) <= c->ultrasonic_period;
    c->envelope_fast = c->envelope_running && ym_envelope_ticks(c) <= c->ultrasonic_period;
    if (!c->noise_fast) c->noise_gain = c->noise_bit ? 4096 : 0;
    if (!c->envelope_fast) c->envelope_out = c->dac[c->envelope_level];
    uint8_t averaged = 0;
    for (int v = 0; v < YM_VOICES; v++) {
        bool follows_noise = c->noise_fast && !(c->mixer & (8u << v));
        bool follows_envelope = c->envelope_fast && (c->level[v] & 0x10);
        if (follows_noise || follows_envelope) averaged |= uint8_t(1u << v);
    }
    // Voices leaving the averages take their stepped outputs at the next sample.
    c->stale_voices |= c->averaged_voices;
    c->averaged_voices = averaged;

    uint32_t idle = ym_pending(c) + YM_IDLE_HORIZON;
    for (int v = 0; v < YM_VOICES; v++) c->due[v] = c->tone_running[v] ? c->tone_next[v] : idle;
    c->due[YM_DUE_NOISE] = c->noise_running && !c->noise_fast ? c->noise_next : idle;
    c->due[YM_DUE_ENVELOPE] = c->envelope_running && !c->envelope_fast ? c->envelope_next : idle;
    ym_pick_next_event(c);
}

// After a register change: decide which generators can change the output,
// wake or idle them, and apply the new output at the sample boundary.
static void ym_chip_refresh(YmChip *c) {
    ym_chip_catch_up(c);
    bool noise_needed = false, envelope_needed = false;
    for (int v = 0; v < YM_VOICES; v++) {
        // Tones run even on silent voices: effects flip levels far more often
        // than a tone's few events cost.
        bool tone_on = !(c->mixer & (1u << v));
        bool audible_rate = ym_tone_ticks(c, v) > c->ultrasonic_period;
        c->tone_running[v] = tone_on && audible_rate;
        // A tone above half the output rate is heard as its mean, half the level.
        c->tone_gain[v] = uint8_t(!tone_on ? 2 : !audible_rate ? 1 : 2 * c->tone_bit[v]);
        bool audible = (c->level[v] & 0x1F) != 0;
        noise_needed |= audible && !(c->mixer & (8u << v));
        envelope_needed |= (c->level[v] & 0x10) != 0;
    }
    if (noise_needed && !c->noise_running) c->noise_next = ym_pending(c) + ym_noise_ticks(c);
    c->noise_running = noise_needed;
    c->envelope_running =
        envelope_needed &&
        ym_segment_slides(kYmEnvelopeShapes[c->envelope_shape][c->envelope_segment]);
    ym_schedule(c);
    ym_update_output(c, 0);
}

// A period change keeps the counter: the next event comes `period` ticks after
// the last one, or at once when the counter is already past the new period.
static uint32_t ym_repoint(uint32_t next, uint32_t old_period, uint32_t new_period,
                           uint32_t pending) {
    uint32_t due = next - old_period + new_period;
    return ym_before(due, pending) ? pending : due;
}

void ym_chip_set_tone_period(YmChip *c, int voice, uint32_t period) {
    if (voice < 0 || voice >= YM_VOICES) return;
    ym_chip_catch_up(c);
    uint32_t old_ticks = ym_tone_ticks(c, voice);
    c->tone_period[voice] = uint16_t(period & 0x0FFF);
    c->tone_next[voice] =
        ym_repoint(c->tone_next[voice], old_ticks, ym_tone_ticks(c, voice), ym_pending(c));
    ym_chip_refresh(c);
}

void ym_chip_set_noise_period(YmChip *c, uint32_t period) {
    uint32_t old_ticks = ym_noise_ticks(c);
    c->noise_period = uint8_t(period & 0x1F);
    if (c->noise_running)
        c->noise_next = ym_repoint(c->noise_next, old_ticks, ym_noise_ticks(c), ym_pending(c));
    ym_schedule(c);
}

void ym_chip_set_mixer(YmChip *c, uint32_t mixer) {
    c->mixer = uint8_t(mixer & 0x3F);
    ym_chip_refresh(c);
}

void ym_chip_set_level(YmChip *c, int voice, uint32_t level) {
    if (voice < 0 || voice >= YM_VOICES) return;
    uint8_t old = c->level[voice];
    c->level[voice] = uint8_t(level & 0x1F);
    // Most writes (SID voice, digidrum) keep the voice's envelope mode and,
    // when it takes noise, its audibility: then no generator wakes or idles.
    bool takes_noise = !(c->mixer & (8u << voice));
    bool same_generators = ((old ^ c->level[voice]) & 0x10) == 0 &&
                           (!takes_noise || (old != 0) == (c->level[voice] != 0));
    if (same_generators) {
        // A fixed level moves its kind's sum by its change alone.
        if (!(old & 0x10)) {
            int32_t change =
                (c->dac[(c->level[voice] & 0x0F) * 2 + 1] - c->dac[(old & 0x0F) * 2 + 1]) *
                c->tone_gain[voice];
            if (takes_noise)
                c->mix_fixed_noise += change;
            else
                c->mix_fixed += change;
            int32_t delta = ym_output_change(c);
            if (delta) ym_add_step(c, 0, delta);
            return;
        }
        ym_update_output(c, 0);
        return;
    }
    ym_chip_refresh(c);
}

void ym_chip_set_envelope_period(YmChip *c, uint32_t period) {
    ym_chip_catch_up(c);
    uint32_t old_ticks = ym_envelope_ticks(c);
    c->envelope_period = uint16_t(period & 0xFFFF);
    c->envelope_next = ym_repoint(c->envelope_next, old_ticks, ym_envelope_ticks(c), ym_pending(c));
    ym_schedule(c);
}

// No other generator depends on the envelope's shape, so a write (which the
// sync buzzer makes thousands of times a second) touches the envelope and its
// followers alone.
void ym_chip_set_envelope_shape(YmChip *c, uint32_t shape) {
    c->envelope_shape = uint8_t(shape & 0x0F);
    c->envelope_segment = 0;
    c->envelope_pos = 0;
    c->envelope_next = ym_pending(c) + ym_envelope_ticks(c);
    ym_envelope_set_level(c);
    uint32_t followers = 0;
    for (int v = 0; v < YM_VOICES; v++)
        if (c->level[v] & 0x10) followers |= 1u << v;
    c->envelope_running = followers != 0;  // every first segment slides
    ym_schedule(c);
    int32_t delta = ym_output_change(c);
    if (delta) ym_add_step(c, 0, delta);
}

void ym_chip_write(YmChip *c, int reg, uint32_t value) {
    value &= 0xFF;
    switch (reg) {
        case 0:
        case 2:
        case 4:
            ym_chip_set_tone_period(c, reg / 2, (c->tone_period[reg / 2] & 0xF00) | value);
            break;
        case 1:
        case 3:
        case 5:
            ym_chip_set_tone_period(c, reg / 2, (c->tone_period[reg / 2] & 0xFF) | (value << 8));
            break;
        case 6:
            ym_chip_set_noise_period(c, value);
            break;
        case 7:
            ym_chip_set_mixer(c, value);
            break;
        case 8:
        case 9:
        case 10:
            ym_chip_set_level(c, reg - 8, value);
            break;
        case 11:
            ym_chip_set_envelope_period(c, (c->envelope_period & 0xFF00) | value);
            break;
        case 12:
            ym_chip_set_envelope_period(c, (c->envelope_period & 0x00FF) | (value << 8));
            break;
        case 13:
            ym_chip_set_envelope_shape(c, value);
            break;
        default:
            break;
    }
}

void ym_chip_reset(YmChip *c) {
    memset(c->tone_period, 0, sizeof c->tone_period);
    c->noise_period = 0;
    c->mixer = 0;
    memset(c->level, 0, sizeof c->level);
    c->envelope_period = 0;
    c->envelope_shape = 0;
    c->now = 0;
    c->now_frac = 0;
    for (int v = 0; v < YM_VOICES; v++) {
        c->tone_next[v] = 1;
        c->tone_bit[v] = 0;
        c->tone_running[v] = false;
    }
    c->noise_next = 0;
    c->noise_lfsr = 1;
    c->noise_bit = 1;
    c->noise_running = false;
    c->envelope_next = 1;
    c->envelope_segment = 0;
    c->envelope_pos = 0;
    c->envelope_running = false;
    c->noise_fast = false;
    c->envelope_fast = false;
    ym_envelope_set_level(c);
    c->noise_gain = 4096;
    c->envelope_out = 0;
    for (int v = 0; v < YM_VOICES; v++) c->tone_gain[v] = 2;
    c->averaged_voices = 0;
    c->stale_voices = 0;
    c->step_count = 0;
    c->rest_count = 0;
    c->step_sum = 0;
    c->step_moment = 0;
    c->output = 0;
    c->mix_fixed = c->mix_fixed_noise = c->mix_envelope = c->mix_envelope_noise = 0;
    memset(c->ring, 0, sizeof c->ring);
    c->ring_pos = 0;
    c->integrator = 0;
    c->dc = 0;
    ym_chip_refresh(c);
}

void ym_chip_configure(YmChip *c, uint32_t clock, uint32_t sample_rate) {
    if (clock == 0) clock = 2000000;
    if (sample_rate == 0) sample_rate = 44100;
    c->clock = clock;
    c->sample_rate = sample_rate;
    uint64_t ticks_q32 = (uint64_t(clock) << 32) / (8ull * sample_rate);
    c->ticks_per_sample = uint32_t(ticks_q32 >> 32);
    c->ticks_per_sample_frac = uint32_t(ticks_q32);
    uint64_t ticks_q16 = ticks_q32 >> 16;
    c->phase_scale = uint32_t((uint64_t(YM_BLEP_PHASES) << 32) / (ticks_q16 ? ticks_q16 : 1));
    // A tone of period p sounds at clock / (16 p): above half the output rate
    // when p <= clock / (8 * rate).
    c->ultrasonic_period = clock / (8u * sample_rate);
    // Rounded up, so that counts of whole samples in a time come out low.
    c->sample_ticks_q16 = uint32_t((ticks_q32 + 0xFFFF) >> 16);
    uint32_t ticks_q8 = uint32_t(ticks_q32 >> 24);
    c->average_scale = uint32_t((uint64_t(1) << 32) / (ticks_q8 ? ticks_q8 : 1));
    for (int step = 0; step < 32; step++) c->dac[step] = kYmDac[step];
    static const YmEnvelopeSums envelope_sums = ym_build_envelope_sums(c->dac);
    c->envelope_sums = envelope_sums.sums[0];
    c->envelope_levels = envelope_sums.levels[0];
    c->blep = ym_blep_table();
    c->box = ym_box_table();
    c->slope = ym_blep_slope();
    ym_chip_reset(c);
}
