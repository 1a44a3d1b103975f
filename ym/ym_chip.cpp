// YM2149 emulation: tone, noise and envelope generators driven by events at
// their exact ticks (or averaged over each output sample when they change
// faster than that), the mixer, the logarithmic DAC and a band-limited output.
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
#define YM_IDLE_HORIZON 0x40000000u  // ticks ahead an idle generator is "due"
#define YM_DUE_NOISE YM_VOICES
#define YM_DUE_ENVELOPE (YM_VOICES + 1)
#define YM_DUE_COUNT (YM_VOICES + 2)

static_assert((YM_BLEP_RING & YM_RING_MASK) == 0 && YM_BLEP_RING >= YM_BLEP_TAPS &&
                  YM_BLEP_DELAY + YM_BOX_TAPS <= YM_BLEP_TAPS,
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

static void ym_envelope_set_level(YmChip *c) {
    c->envelope_level = ym_segment_level(kYmEnvelopeShapes[c->envelope_shape][c->envelope_segment],
                                         c->envelope_pos);
    if (!c->envelope_fast) c->envelope_out = c->dac[c->envelope_level];
}

static inline bool ym_shape_cycles(uint32_t shape) {
    return ym_segment_slides(kYmEnvelopeShapes[shape][1]);
}

// The envelope's position counts steps since the restart: 0..31 the first
// segment, 32..63 the second. Cycling shapes repeat every 64 steps; the others
// hold from step 32 on. Per shape, entry n is the sum of the outputs of steps
// 0..n-1 over two cycles, so that any run of steps sums in O(1).
#define YM_ENV_CYCLE (2 * YM_ENV_STEPS)
#define YM_ENV_SUMS (2 * YM_ENV_CYCLE + 1)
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
static uint32_t ym_envelope_sum(const YmChip *c, uint32_t from, uint32_t count) {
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

static inline uint32_t ym_phase(const YmChip *c, uint32_t offset_q16) {
    uint32_t phase = uint32_t((uint64_t(offset_q16) * c->phase_scale) >> 32);
    return phase < YM_BLEP_PHASES ? phase : YM_BLEP_PHASES - 1;
}

// Notes a step of the output within the sample being rendered; the sample's
// steps are drawn together when it ends. The largest is kept apart.
static void ym_add_step(YmChip *c, uint32_t offset_q16, int32_t delta) {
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

static void ym_add_box_step(YmChip *c, uint32_t offset_q16, int32_t delta) {
    const int16_t *taps = c->box + ym_phase(c, offset_q16) * YM_BOX_TAPS;
    int32_t *ring = c->ring + (c->ring_pos & YM_RING_MASK) + YM_BLEP_DELAY;
    for (int k = 0; k < YM_BOX_TAPS; k++) ring[k] += delta * taps[k];
}

// The summed output is a mix of four kinds of voices: fixed levels and
// envelope followers, each with and without noise. Per kind the chip keeps the
// sum of its voices' tone gains (Q1), times their DAC outputs for fixed
// levels; the output then follows the envelope's output and the noise's gain
// without going through the voices again.
static void ym_mix_sums(YmChip *c) {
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

// Moves the output to what the mix now gives and returns the change.
static inline int32_t ym_output_change(YmChip *c) {
    const int32_t envelope = c->envelope_out;
    const uint32_t noise = c->noise_gain;
    int32_t doubled = c->mix_fixed + int32_t((uint32_t(c->mix_fixed_noise) * noise) >> 12) +
                      envelope * c->mix_envelope +
                      int32_t((uint32_t(envelope) * noise) >> 12) * c->mix_envelope_noise;
    int32_t out = doubled >> 1;
    int32_t delta = out - c->output;
    c->output = out;
    return delta;
}

static void ym_update_output(YmChip *c, uint32_t offset_q16) {
    ym_mix_sums(c);
    int32_t delta = ym_output_change(c);
    if (delta) ym_add_step(c, offset_q16, delta);
}

static inline void ym_pick_next_event(YmChip *c) {
    uint32_t best = c->due[0];
    for (int i = 1; i < YM_DUE_COUNT; i++)
        if (ym_before(c->due[i], best)) best = c->due[i];
    c->next_event = best;
}

// Decides which running generators are averaged (those changing at least once
// per output sample) and which are stepped, and when each is next due.
static void ym_schedule(YmChip *c) {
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
    for (int step = 0; step < 32; step++)
        c->dac[step] = int32_t(lrint(kYmDacLevels[step] * YM_DAC_MAX));
    static const YmEnvelopeSums envelope_sums = ym_build_envelope_sums(c->dac);
    c->envelope_sums = envelope_sums.sums[0];
    c->envelope_levels = envelope_sums.levels[0];
    c->blep = ym_blep_table();
    c->box = ym_box_table();
    c->slope = ym_blep_slope();
    ym_chip_reset(c);
}

static void ym_chip_run_event(YmChip *c) {
    uint32_t t = c->next_event;
    uint32_t offset_q16 = ((t - c->now) << 16) - (c->now_frac >> 16);
    bool tones = false, changed = false;
    for (int v = 0; v < YM_VOICES; v++) {
        if (c->due[v] != t) continue;
        if (c->tone_running[v]) {
            c->tone_bit[v] ^= 1;
            c->tone_gain[v] = uint8_t(2 * c->tone_bit[v]);
            c->tone_next[v] += ym_tone_ticks(c, v);
            c->due[v] = c->tone_next[v];
            tones = true;
        } else {
            c->due[v] = t + YM_IDLE_HORIZON;
        }
    }
    if (c->due[YM_DUE_ENVELOPE] == t) {
        if (c->envelope_running && !c->envelope_fast) {
            ym_envelope_advance(c, 1);
            c->envelope_next += ym_envelope_ticks(c);
            if (!ym_segment_slides(kYmEnvelopeShapes[c->envelope_shape][c->envelope_segment]))
                c->envelope_running = false;
            changed = true;
        }
        c->due[YM_DUE_ENVELOPE] =
            c->envelope_running && !c->envelope_fast ? c->envelope_next : t + YM_IDLE_HORIZON;
    }
    if (tones) ym_mix_sums(c);
    if (tones || changed) {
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
}

// The averaged generators over the sample [now, end): their means, and their
// state moved on to the sample's end. Times are ticks from the sample's start,
// Q8; an event at tick t holds from t on.
// Times within a sample are Q8 ticks from its start, `start8` being the
// sample's start within its first tick; an event at tick t holds from t on.
// Both averages work on local copies and store once: a byte store could alias
// any field and would make every later field be read again.
struct YmSampleSpan {
    uint32_t now;      // the sample's first tick
    uint32_t start8;   // its start within that tick
    uint32_t length8;  // its length
    uint32_t limit;    // the first tick of the next sample
};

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

static inline void ym_average_envelope(YmChip *c, YmSampleSpan span) {
    const uint32_t period = ym_envelope_ticks(c);
    const uint32_t next = c->envelope_next;
    const uint32_t steps = ym_events_before(next, period, span.limit);
    const int32_t out = c->dac[c->envelope_level];
    uint64_t area = uint64_t(out) * span.length8;  // DAC units x Q8 ticks
    if (steps > 0) {
        const uint32_t shape = c->envelope_shape;
        uint32_t pos = c->envelope_segment * YM_ENV_STEPS + c->envelope_pos;
        uint32_t first = ((next - span.now) << 8) - span.start8;
        uint32_t last = first + (((steps - 1) * period) << 8);
        uint32_t middle, final;  // outputs of the steps between, and of the last
        if (pos + steps < YM_ENV_SUMS - 1) {
            const uint32_t *sums = c->envelope_sums + shape * YM_ENV_SUMS;
            middle = sums[pos + steps] - sums[pos + 1];
            final = sums[pos + steps + 1] - sums[pos + steps];
        } else {
            middle = ym_envelope_sum(c, pos + 1, steps - 1);
            final = ym_envelope_sum(c, pos + steps, 1);
        }
        area = uint64_t(out) * first + uint64_t(middle) * (period << 8) +
               uint64_t(final) * (span.length8 - last);
        pos += steps;
        bool holds = false;
        if (ym_shape_cycles(shape)) {
            pos %= YM_ENV_CYCLE;
        } else if (pos >= YM_ENV_STEPS) {
            pos = YM_ENV_STEPS;
            holds = true;  // stepped again after this sample
        }
        uint8_t level = c->envelope_levels[shape * YM_ENV_CYCLE + pos];
        c->envelope_next = next + steps * period;
        c->envelope_out = int32_t((area * c->average_scale) >> 32);
        c->envelope_segment = uint8_t(pos / YM_ENV_STEPS);
        c->envelope_pos = uint8_t(pos % YM_ENV_STEPS);
        c->envelope_level = level;
        if (holds) c->envelope_running = false;
        return;
    }
    c->envelope_out = out;
}

// The averaged generators' part of a sample: their means over it, and the
// change of the voices that follow them. Averages are already smoothed over
// the sample, so the change is a box step at its start (half in this output
// sample, half in the next), which times it right.
static inline void ym_sample_averages(YmChip *c, uint32_t now, uint32_t now_frac, uint32_t end,
                                      uint32_t end_frac, uint32_t limit) {
    // An envelope that came to hold in the last sample is stepped again.
    if (c->envelope_fast && !c->envelope_running) ym_schedule(c);
    YmSampleSpan span;
    span.now = now;
    span.start8 = now_frac >> 24;
    span.length8 = ((end - now) << 8) + (end_frac >> 24) - span.start8;
    span.limit = limit;
    if (c->noise_fast) ym_average_noise(c, now + (now_frac != 0), limit);
    if (c->envelope_fast) ym_average_envelope(c, span);
    c->stale_voices = 0;
    int32_t delta = ym_output_change(c);
    int32_t *ring = c->ring + (c->ring_pos & YM_RING_MASK) + YM_BLEP_DELAY;
    ring[0] += delta * (1 << (YM_BLEP_UNIT_BITS - 1));
    ring[1] += delta * (1 << (YM_BLEP_UNIT_BITS - 1));
}

// Samples, up to `most`, that end before the next event: nothing but the
// output happens in them. Counted low rather than high (rounding up the sample
// length, down the time left), so that no event is passed over.
static inline size_t ym_quiet_samples(const YmChip *c, size_t most) {
    uint32_t ticks = c->next_event - c->now;
    if (int32_t(ticks) <= int32_t(2 * c->ticks_per_sample + 2)) return 0;  // or not worth it
    if (ticks > 0x7FFF) ticks = 0x7FFF;
    uint32_t left_q16 = (ticks << 16) - (c->now_frac >> 16) - 1;
    size_t quiet = left_q16 / c->sample_ticks_q16;
    return quiet < most ? quiet : most;
}

void ym_chip_render(YmChip *c, int16_t *out, size_t count) {
    int32_t integrator = c->integrator, dc = c->dc;
    int32_t *const ring = c->ring;
    // The output stage of one sample: the ring's slot into the running sum, DC
    // removal, gain and clipping.
    auto output_sample = [&]() {
        int32_t *slot = ring + (c->ring_pos++ & YM_RING_MASK);
        integrator += slot[0] + slot[YM_BLEP_RING];
        slot[0] = 0;
        slot[YM_BLEP_RING] = 0;
        // Right shifts of negative values are arithmetic on every target.
        int32_t x = integrator >> 11;  // Q3 DAC units
        dc += (x * 256 - dc) >> YM_HIGH_PASS_SHIFT;
        int32_t sample = ((x - (dc >> 8)) * YM_OUTPUT_GAIN) >> 15;
        if (uint32_t(sample + 32768) > 65535u) sample = sample < 0 ? -32768 : 32767;
        return int16_t(sample);
    };
    for (size_t i = 0; i < count;) {
        if (!(c->averaged_voices | c->stale_voices | c->step_count)) {
            size_t quiet = ym_quiet_samples(c, count - i);
            if (quiet > 0) {
                uint32_t now = c->now, now_frac = c->now_frac;
                for (size_t end = i + quiet; i < end; i++) {
                    uint32_t end_frac = now_frac + c->ticks_per_sample_frac;
                    now += c->ticks_per_sample + (end_frac < now_frac);
                    now_frac = end_frac;
                    out[i] = output_sample();
                }
                c->now = now;
                c->now_frac = now_frac;
                continue;
            }
        }
        uint32_t now = c->now, now_frac = c->now_frac;
        uint32_t end_frac = now_frac + c->ticks_per_sample_frac;
        uint32_t end = now + c->ticks_per_sample + (end_frac < now_frac);
        uint32_t limit = end + (end_frac != 0);
        if (c->averaged_voices | c->stale_voices)
            ym_sample_averages(c, now, now_frac, end, end_frac, limit);
        while (ym_before(c->next_event, limit)) ym_chip_run_event(c);
        if (c->step_count) ym_draw_steps(c);
        c->now = end;
        c->now_frac = end_frac;
        out[i++] = output_sample();
    }
    c->integrator = integrator;
    c->dc = dc;
}
