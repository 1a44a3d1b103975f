// YM2149 emulation: tone, noise and envelope generators driven by events at
// their exact ticks, the mixer, the logarithmic DAC and a band-limited output.
#include "ym/ym_chip.h"

#include <math.h>
#include <string.h>

// Normalised YM2149 output for the 32 envelope steps: the YM curve published
// with the Ayumi AY/YM emulator. A fixed level v sounds like envelope step
// 2v + 1, so fixed level 0 is silent.
static const double kYmDacLevels[32] = {
    0.000000, 0.000000, 0.003784, 0.006867, 0.010224, 0.012604, 0.015412, 0.018906,
    0.023682, 0.029282, 0.035309, 0.040070, 0.047776, 0.057649, 0.067247, 0.076768,
    0.091066, 0.109270, 0.128405, 0.146822, 0.174273, 0.208881, 0.243488, 0.278935,
    0.332021, 0.398993, 0.465751, 0.532219, 0.632242, 0.753857, 0.877272, 1.000000};

// Envelope shapes (R13 bits CONTinue, ATTack, ALTernate, HOLD) as two
// segments of 32 steps. After a sliding second segment the envelope returns to
// the first, so the repeating shapes cycle through both; a holding segment
// stays for good.
enum YmEnvelopeSegment { YM_ENV_FALL, YM_ENV_RISE, YM_ENV_TOP, YM_ENV_BOTTOM };
static const uint8_t kYmEnvelopeShapes[16][2] = {
    {YM_ENV_FALL, YM_ENV_BOTTOM}, {YM_ENV_FALL, YM_ENV_BOTTOM}, {YM_ENV_FALL, YM_ENV_BOTTOM},
    {YM_ENV_FALL, YM_ENV_BOTTOM}, {YM_ENV_RISE, YM_ENV_BOTTOM}, {YM_ENV_RISE, YM_ENV_BOTTOM},
    {YM_ENV_RISE, YM_ENV_BOTTOM}, {YM_ENV_RISE, YM_ENV_BOTTOM}, {YM_ENV_FALL, YM_ENV_FALL},
    {YM_ENV_FALL, YM_ENV_BOTTOM}, {YM_ENV_FALL, YM_ENV_RISE},   {YM_ENV_FALL, YM_ENV_TOP},
    {YM_ENV_RISE, YM_ENV_RISE},   {YM_ENV_RISE, YM_ENV_TOP},    {YM_ENV_RISE, YM_ENV_FALL},
    {YM_ENV_RISE, YM_ENV_BOTTOM}};

#define YM_ENV_STEPS 32
#define YM_RING_MASK (YM_BLEP_RING - 1)
#define YM_IDLE_HORIZON 0x40000000u  // next event when nothing runs

static_assert((YM_BLEP_RING & YM_RING_MASK) == 0 && YM_BLEP_RING >= YM_BLEP_TAPS,
              "the step ring must be a power of two holding a whole step");

uint32_t ym_chip_fixed_level_output(int level) {
    return uint32_t(lrint(kYmDacLevels[(level & 15) * 2 + 1] * YM_DAC_MAX));
}

static inline bool ym_before(uint32_t a, uint32_t b) {
    return int32_t(a - b) < 0;
}

// The first tick not yet processed.
static inline uint32_t ym_pending(const YmChip *c) {
    return c->now + (c->now_frac != 0);
}

static inline uint32_t ym_tone_ticks(const YmChip *c, int v) {
    return c->tone_period[v] ? c->tone_period[v] : 1;
}
// The noise shifts at clock / (16 * period), every second tick of clock / 8.
static inline uint32_t ym_noise_ticks(const YmChip *c) {
    return 2u * (c->noise_period ? c->noise_period : 1);
}
static inline uint32_t ym_envelope_ticks(const YmChip *c) {
    return c->envelope_period ? c->envelope_period : 1;
}

static inline bool ym_segment_slides(uint8_t segment) {
    return segment == YM_ENV_FALL || segment == YM_ENV_RISE;
}

static void ym_envelope_set_level(YmChip *c) {
    switch (kYmEnvelopeShapes[c->envelope_shape][c->envelope_segment]) {
        case YM_ENV_FALL:
            c->envelope_level = uint8_t(YM_ENV_STEPS - 1 - c->envelope_pos);
            break;
        case YM_ENV_RISE:
            c->envelope_level = c->envelope_pos;
            break;
        case YM_ENV_TOP:
            c->envelope_level = YM_ENV_STEPS - 1;
            break;
        default:
            c->envelope_level = 0;
            break;
    }
}

static void ym_envelope_advance(YmChip *c, uint32_t steps) {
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

// Number of events at first, first + period, ... that lie before `until`.
static inline uint32_t ym_events_before(uint32_t first, uint32_t period, uint32_t until) {
    return ym_before(first, until) ? (until - first - 1) / period + 1 : 0;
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

static int32_t ym_voice_output(const YmChip *c, int v) {
    uint32_t level = c->level[v];
    uint32_t step = (level & 0x10) ? c->envelope_level : (level & 0x0F) * 2 + 1;
    int32_t out = c->dac[step];
    if (!(c->mixer & (8u << v)) && !c->noise_bit) return 0;
    if (c->mixer & (1u << v)) return out;
    if (ym_tone_ticks(c, v) <= c->ultrasonic_period) return out / 2;  // heard as its average
    return c->tone_bit[v] ? out : 0;
}

static inline uint32_t ym_phase(const YmChip *c, uint32_t offset_q16) {
    uint32_t phase = uint32_t((uint64_t(offset_q16) * c->phase_scale) >> 32);
    return phase < YM_BLEP_PHASES ? phase : YM_BLEP_PHASES - 1;
}

static void ym_add_step(YmChip *c, uint32_t offset_q16, int32_t delta) {
    const int16_t *taps = c->blep + ym_phase(c, offset_q16) * YM_BLEP_TAPS;
    uint32_t base = c->ring_pos;
    for (int k = 0; k < YM_BLEP_TAPS; k++) c->ring[(base + k) & YM_RING_MASK] += delta * taps[k];
}

static void ym_add_box_step(YmChip *c, uint32_t offset_q16, int32_t delta) {
    const int16_t *taps = c->box + ym_phase(c, offset_q16) * YM_BOX_TAPS;
    uint32_t base = c->ring_pos + YM_BLEP_DELAY;
    for (int k = 0; k < YM_BOX_TAPS; k++) c->ring[(base + k) & YM_RING_MASK] += delta * taps[k];
}

// Recomputes the voices in `voices` (bit v = voice v) and returns the change
// of the summed output.
static int32_t ym_update_voices(YmChip *c, uint32_t voices) {
    int32_t delta = 0;
    for (int v = 0; v < YM_VOICES; v++) {
        if (!(voices & (1u << v))) continue;
        int32_t out = ym_voice_output(c, v);
        delta += out - c->voice_out[v];
        c->voice_out[v] = out;
    }
    c->output += delta;
    return delta;
}

static void ym_update_output(YmChip *c, uint32_t offset_q16) {
    int32_t delta = ym_update_voices(c, 7);
    if (delta) ym_add_step(c, offset_q16, delta);
}

static void ym_schedule(YmChip *c) {
    uint32_t best = ym_pending(c) + YM_IDLE_HORIZON;
    for (int v = 0; v < YM_VOICES; v++)
        if (c->tone_running[v] && ym_before(c->tone_next[v], best)) best = c->tone_next[v];
    if (c->noise_running && ym_before(c->noise_next, best)) best = c->noise_next;
    if (c->envelope_running && ym_before(c->envelope_next, best)) best = c->envelope_next;
    c->next_event = best;
}

// After a register change: decide which generators can change the output,
// wake or idle them, and apply the new output at the sample boundary.
static void ym_chip_refresh(YmChip *c) {
    ym_chip_catch_up(c);
    bool noise_needed = false, envelope_needed = false;
    for (int v = 0; v < YM_VOICES; v++) {
        bool audible = (c->level[v] & 0x1F) != 0;
        bool tone_on = !(c->mixer & (1u << v)) && ym_tone_ticks(c, v) > c->ultrasonic_period;
        c->tone_running[v] = audible && tone_on;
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
    c->level[voice] = uint8_t(level & 0x1F);
    ym_chip_refresh(c);
}

void ym_chip_set_envelope_period(YmChip *c, uint32_t period) {
    ym_chip_catch_up(c);
    uint32_t old_ticks = ym_envelope_ticks(c);
    c->envelope_period = uint16_t(period & 0xFFFF);
    c->envelope_next = ym_repoint(c->envelope_next, old_ticks, ym_envelope_ticks(c), ym_pending(c));
    ym_schedule(c);
}

void ym_chip_set_envelope_shape(YmChip *c, uint32_t shape) {
    c->envelope_shape = uint8_t(shape & 0x0F);
    c->envelope_segment = 0;
    c->envelope_pos = 0;
    c->envelope_next = ym_pending(c) + ym_envelope_ticks(c);
    ym_envelope_set_level(c);
    ym_chip_refresh(c);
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
    ym_envelope_set_level(c);
    c->output = 0;
    memset(c->voice_out, 0, sizeof c->voice_out);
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
    for (int step = 0; step < 32; step++)
        c->dac[step] = int32_t(lrint(kYmDacLevels[step] * YM_DAC_MAX));
    c->blep = ym_blep_table();
    c->box = ym_box_table();
    ym_chip_reset(c);
}

static void ym_chip_run_event(YmChip *c) {
    uint32_t t = c->next_event;
    uint32_t offset_q16 = ((t - c->now) << 16) - (c->now_frac >> 16);
    uint32_t changed = 0;
    for (int v = 0; v < YM_VOICES; v++) {
        if (c->tone_running[v] && c->tone_next[v] == t) {
            c->tone_bit[v] ^= 1;
            c->tone_next[v] += ym_tone_ticks(c, v);
            changed |= 1u << v;
        }
    }
    if (c->envelope_running && c->envelope_next == t) {
        ym_envelope_advance(c, 1);
        c->envelope_next += ym_envelope_ticks(c);
        if (!ym_segment_slides(kYmEnvelopeShapes[c->envelope_shape][c->envelope_segment]))
            c->envelope_running = false;
        for (int v = 0; v < YM_VOICES; v++)
            if (c->level[v] & 0x10) changed |= 1u << v;
    }
    if (changed) {
        int32_t delta = ym_update_voices(c, changed);
        if (delta) ym_add_step(c, offset_q16, delta);
    }
    if (c->noise_running && c->noise_next == t) {
        // 17-bit LFSR: bit 0 XOR bit 3 enters at bit 16; bit 0 is the output.
        uint32_t feedback = (c->noise_lfsr ^ (c->noise_lfsr >> 3)) & 1;
        c->noise_lfsr = (c->noise_lfsr >> 1) | (feedback << 16);
        c->noise_next += ym_noise_ticks(c);
        uint8_t bit = uint8_t(c->noise_lfsr & 1);
        if (bit != c->noise_bit) {
            c->noise_bit = bit;
            int32_t delta = ym_update_voices(c, ~uint32_t(c->mixer) >> 3);
            if (delta) ym_add_box_step(c, offset_q16, delta);
        }
    }
    ym_schedule(c);
}

void ym_chip_render(YmChip *c, int16_t *out, size_t count) {
    for (size_t i = 0; i < count; i++) {
        uint32_t end_frac = c->now_frac + c->ticks_per_sample_frac;
        uint32_t end = c->now + c->ticks_per_sample + (end_frac < c->now_frac);
        uint32_t limit = end + (end_frac != 0);
        while (ym_before(c->next_event, limit)) ym_chip_run_event(c);
        c->now = end;
        c->now_frac = end_frac;

        uint32_t slot = c->ring_pos & YM_RING_MASK;
        c->integrator += c->ring[slot];
        c->ring[slot] = 0;
        c->ring_pos++;
        // Right shifts of negative values are arithmetic on every target.
        int32_t x = c->integrator >> 11;  // Q3 DAC units
        c->dc += (x * 256 - c->dc) >> YM_HIGH_PASS_SHIFT;
        int32_t y = x - (c->dc >> 8);
        int32_t s = (y * YM_OUTPUT_GAIN) >> 15;
        out[i] = int16_t(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
    }
}
