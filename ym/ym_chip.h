// The YM2149 sound chip (compatible with the AY-3-8910) as one object: a
// configure call for the master clock and the output rate, setters for the
// registers that mask their input to the register's width, and a render step.
// It knows nothing of files; the player writes its registers frame by frame.
//
// The chip's counters advance at clock / 8. Rather than stepping every tick,
// the chip keeps the tick at which each generator (three tones, noise,
// envelope) next changes and jumps from event to event. Every change of the
// summed output is drawn as a band-limited step, so high tones do not alias.
//
// The cost of an output sample is bounded whatever the registers say: a
// generator that changes more often than once per output sample is not
// stepped event by event but heard as its average over each sample (a tone
// as half its level, the noise as the share of the sample its bit is 1, the
// envelope as the mean of its steps' outputs), and when more than two steps
// fall within one output sample, all but the largest are merged into one
// band-limited step and one band-limited impulse that keeps their mean time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ym/ym_blep.h"

#define YM_VOICES 3
#define YM_DAC_MAX 8192       // one voice at full level, in DAC units
#define YM_BLEP_RING 32       // power of two, at least YM_BLEP_TAPS
#define YM_HIGH_PASS_SHIFT 9  // DC removal: a first-order high-pass near 14 Hz
#define YM_OUTPUT_GAIN 4642   // Q15: three full voices reach 85 % of full scale

struct YmChip {
    // Configuration (configure).
    uint32_t clock;
    uint32_t sample_rate;
    uint32_t ticks_per_sample;       // integer part
    uint32_t ticks_per_sample_frac;  // fraction, Q32
    uint32_t sample_ticks_q16;       // ticks per sample, Q16, rounded up
    uint32_t phase_scale;            // tick offset (Q16) to step phase, Q32
    uint32_t ultrasonic_period;      // tone periods up to this sound above half the output rate
    uint32_t average_scale;          // 2^32 / (ticks per sample, Q8)
    int32_t dac[32];                 // envelope step to output, DAC units
    const int16_t *blep;
    const int16_t *box;
    const int16_t *slope;
    const uint32_t *envelope_sums;   // per shape, running sums of step outputs
    const uint8_t *envelope_levels;  // per shape, the level at each position

    // Registers, masked to the bits the chip uses.
    uint16_t tone_period[YM_VOICES];  // 12 bits, 0 read as 1
    uint8_t noise_period;             // 5 bits
    uint8_t mixer;                    // 6 bits, a set bit disables
    uint8_t level[YM_VOICES];         // 5 bits, bit 4 = follow the envelope
    uint16_t envelope_period;         // 16 bits
    uint8_t envelope_shape;           // 4 bits

    // Time: the tick at which the next output sample starts.
    uint32_t now;
    uint32_t now_frac;  // Q32

    // Generators. A generator that cannot change the output is idle (its
    // next-tick word is caught up when it wakes); the rest are running.
    uint32_t tone_next[YM_VOICES];
    uint8_t tone_bit[YM_VOICES];
    bool tone_running[YM_VOICES];
    uint32_t noise_next;
    uint32_t noise_lfsr;  // 17 bits, never 0
    uint8_t noise_bit;
    bool noise_running;
    uint32_t envelope_next;
    uint8_t envelope_segment;  // 0 = first ramp, 1 = what follows
    uint8_t envelope_pos;      // steps done in the segment, 0..31
    uint8_t envelope_level;    // 0..31
    bool envelope_running;
    // Generators stepping faster than the output samples, heard as their
    // averages over the sample being rendered (the noise as the share of the
    // sample its bit is 1, the envelope as the mean output of its steps).
    bool noise_fast;
    bool envelope_fast;
    uint8_t averaged_voices;  // voices that follow an averaged generator
    // What the voices' outputs are made of, kept up to date as the generators
    // move: the envelope's output (stepped or averaged), the noise's gain
    // (0 or 4096 when stepped, its average when averaged, Q12) and each tone's
    // gain (2 off, 1 averaged, 0 or 2 when stepped, Q1).
    int32_t envelope_out;
    uint32_t noise_gain;
    uint8_t tone_gain[YM_VOICES];
    uint8_t stale_voices;  // voices to recompute at the next sample's start
    // When each generator (tones A-C, noise, envelope) is next due: its
    // next-tick word while it runs, a far tick while idle.
    uint32_t due[YM_VOICES + 2];
    uint32_t next_event;  // the earliest of them

    // Output.
    // The voices' mix (see ym_mix_sums): tone gains (Q1), times the DAC
    // outputs for fixed levels, per kind of voice.
    int32_t mix_fixed, mix_fixed_noise, mix_envelope, mix_envelope_noise;
    int32_t output;  // their sum
    // Steps of the sample being rendered: the largest, and the rest (merged
    // when there are several).
    uint32_t step_count;
    uint32_t step_phase;  // the largest step's phase
    int32_t step_first;   // the largest step's size
    uint32_t rest_count;
    uint32_t rest_phase;  // the first of the rest
    int32_t rest_first;
    int32_t step_sum;     // the rest's sizes
    int32_t step_moment;  // the rest's sizes times phases from the sample's middle, Q8
    // Band-limited step differences to come. A step is added to consecutive
    // words from its slot on; words past the ring's end stand for the slots
    // at its start, so that adding needs no wrap-around.
    int32_t ring[2 * YM_BLEP_RING];
    uint32_t ring_pos;
    int32_t integrator;  // running sum of the ring, Q14 DAC units
    int32_t dc;          // DC estimate, Q8 of the integrator >> 11
};

// Sets clock and output rate and resets the chip (all registers 0).
void ym_chip_configure(YmChip *chip, uint32_t clock, uint32_t sample_rate);
void ym_chip_reset(YmChip *chip);

void ym_chip_set_tone_period(YmChip *chip, int voice, uint32_t period);
void ym_chip_set_noise_period(YmChip *chip, uint32_t period);
void ym_chip_set_mixer(YmChip *chip, uint32_t mixer);
void ym_chip_set_level(YmChip *chip, int voice, uint32_t level);
void ym_chip_set_envelope_period(YmChip *chip, uint32_t period);
// Restarts the envelope even when the shape is unchanged.
void ym_chip_set_envelope_shape(YmChip *chip, uint32_t shape);
// Register-number access, R0..R13 in the YM files' numbering; R14/R15 ignored.
void ym_chip_write(YmChip *chip, int reg, uint32_t value);

// Renders count mono samples. No allocation, no locks.
void ym_chip_render(YmChip *chip, int16_t *out, size_t count);

// Output of one voice at fixed level 0..15, in DAC units.
uint32_t ym_chip_fixed_level_output(int level);
