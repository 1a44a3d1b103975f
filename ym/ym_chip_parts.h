// Parts of the YM2149 emulation shared by its two halves: ym_chip.cpp (the
// registers, the generators' states and the voices' mix) and
// ym_chip_render.cpp (events, averages, steps and the output). Private to the
// library.
#pragma once

#include "ym/ym_chip.h"

// Envelope shapes (R13 bits CONTinue, ATTack, ALTernate, HOLD) as two
// segments of 32 steps. After a sliding second segment the envelope returns to
// the first, so the repeating shapes cycle through both; a holding segment
// stays for good.
enum YmEnvelopeSegment { YM_ENV_FALL, YM_ENV_RISE, YM_ENV_TOP, YM_ENV_BOTTOM };
extern const uint8_t kYmEnvelopeShapes[16][2];
// The DAC's output for the 32 envelope steps, in units of YM_DAC_MAX.
extern const int32_t kYmDac[32];

#define YM_ENV_STEPS 32
#define YM_ENV_CYCLE (2 * YM_ENV_STEPS)     // steps before a cycling shape repeats
#define YM_ENV_SUMS (2 * YM_ENV_CYCLE + 1)  // running sums kept per shape
#define YM_RING_MASK (YM_BLEP_RING - 1)
#define YM_IDLE_HORIZON 0x40000000u  // ticks ahead an idle generator is "due"
#define YM_DUE_NOISE YM_VOICES
#define YM_DUE_ENVELOPE (YM_VOICES + 1)
#define YM_DUE_COUNT (YM_VOICES + 2)

static_assert((YM_BLEP_RING & YM_RING_MASK) == 0 && YM_BLEP_RING >= YM_BLEP_TAPS &&
                  YM_BLEP_DELAY + YM_BOX_TAPS <= YM_BLEP_TAPS,
              "the step ring must be a power of two holding a whole step");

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

static inline bool ym_shape_cycles(uint32_t shape) {
    return ym_segment_slides(kYmEnvelopeShapes[shape][1]);
}

// Number of events at first, first + period, ... that lie before `until`.
static inline uint32_t ym_events_before(uint32_t first, uint32_t period, uint32_t until) {
    return ym_before(first, until) ? (until - first - 1) / period + 1 : 0;
}

static inline uint32_t ym_earlier(uint32_t a, uint32_t b) {
    return ym_before(b, a) ? b : a;
}

static inline void ym_pick_next_event(YmChip *c) {
    static_assert(YM_DUE_COUNT == 5, "one due tick per tone, the noise and the envelope");
    const uint32_t *due = c->due;
    c->next_event =
        ym_earlier(ym_earlier(ym_earlier(due[0], due[1]), ym_earlier(due[2], due[3])), due[4]);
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

// The envelope's level (and output, unless averaged) after a move.
void ym_envelope_set_level(YmChip *chip);
// Moves the envelope on by `steps` steps.
void ym_envelope_advance(YmChip *chip, uint32_t steps);
// Sum of the outputs of `count` envelope steps from position `from` on.
uint32_t ym_envelope_sum(const YmChip *chip, uint32_t from, uint32_t count);
// Recomputes the voices' mix sums from the registers and tone gains.
void ym_mix_sums(YmChip *chip);
// Decides which generators are averaged and which stepped, and when each is due.
void ym_schedule(YmChip *chip);
// Notes a step of the output at `offset_q16` ticks into the sample being rendered.
void ym_add_step(YmChip *chip, uint32_t offset_q16, int32_t delta);
