// Frame driver and timer effects for the chip.
#include "ym/ym_player.h"

#include <string.h>

// The MFP 68901's timer predivisors by their 3-bit code; 0 stops the timer.
static const uint32_t kYmMfpPredivisors[8] = {0, 4, 10, 16, 50, 64, 100, 200};

// Sinus SID: eight levels of a sine offset into 0..1, in 1/256 of vmax. The
// original routine's levels are not documented; this is a sampled sine.
static const uint8_t kYmSinusSid[8] = {128, 219, 255, 219, 128, 37, 0, 37};

// YM2 files keep voice C silent on frames that trigger one of the original
// player's built-in drums: those samples were never part of the files.
#define YM2_DRUM_TRIGGER 0x80

#define YM_R13_NO_WRITE 0xFF

void ym_player_start(YmRegisterPlayer *p, const YmSong *song, uint32_t sample_rate) {
    p->song = song;
    p->sample_rate = sample_rate;
    ym_chip_configure(&p->chip, song->clock, sample_rate);
    p->frame = 0;
    p->samples_left = 0;
    p->frame_q16 = uint32_t((uint64_t(sample_rate) << 16) / song->frame_rate);
    p->frame_fraction = 0;
    memset(p->effects, 0, sizeof p->effects);
    p->finished = false;
    p->restarts = 0;
}

uint32_t ym_player_frame(const YmRegisterPlayer *p) {
    return p->frame ? p->frame - 1 : 0;
}

// Output samples per timer tick for predivisor code `tp` and count `tc`; 0 when
// the timer is stopped. A count of 0 makes the MFP count 256.
static uint32_t ym_timer_period(uint32_t sample_rate, uint32_t tp, uint32_t tc) {
    uint32_t divisor = kYmMfpPredivisors[tp & 7];
    if (divisor == 0) return 0;
    uint64_t counts = uint64_t(divisor) * (tc ? tc : 256);
    return uint32_t((uint64_t(sample_rate) * counts << 16) / YM_MFP_CLOCK);
}

static uint8_t ym_sinus_level(const YmEffect *e) {
    return uint8_t((e->vmax * kYmSinusSid[e->sinus_pos] + 128) >> 8);
}

// Names an effect for this frame: continues a running one of the same kind on
// that voice (keeping its timer phase) or starts it.
static void ym_effect_arm(YmRegisterPlayer *p, YmEffectKind kind, uint32_t voice_field, uint32_t tp,
                          uint32_t tc, const uint8_t *frame, bool restart) {
    if (voice_field == 0) return;
    int v = int(voice_field) - 1;
    uint32_t period = ym_timer_period(p->sample_rate, tp, tc);
    if (period == 0) return;
    uint32_t parameter = frame[8 + v];
    YmEffect *e = &p->effects[v];
    if (kind == YM_EFFECT_DRUM) {
        uint32_t number = parameter & 0x1F;
        if (number >= p->song->drums.size()) return;
        const YmDrum &drum = p->song->drums[number];
        if (drum.length == 0) return;
        *e = YmEffect();
        e->kind = kind;
        e->drum = p->song->drum_levels.data() + drum.offset;
        e->drum_length = drum.length;
    } else {
        bool continuing = e->kind == kind && !restart;
        if (!continuing) {
            *e = YmEffect();
            e->kind = kind;
            e->sid_high = 1;
        }
        e->vmax = uint8_t(parameter & 0x0F);
    }
    if (e->period_q16 == 0 || e->kind == YM_EFFECT_DRUM) e->countdown_q16 = period;
    e->period_q16 = period;
    e->renewed = true;
}

static void ym_decode_effects(YmRegisterPlayer *p, const uint8_t *r) {
    for (YmEffect &e : p->effects) e.renewed = false;
    if (p->song->effects == YM_EFFECTS_YM5) {
        ym_effect_arm(p, YM_EFFECT_SID, (r[1] >> 4) & 3, r[6] >> 5, r[14], r, (r[1] & 0x40) != 0);
        ym_effect_arm(p, YM_EFFECT_DRUM, (r[3] >> 4) & 3, r[8] >> 5, r[15], r, false);
    } else if (p->song->effects == YM_EFFECTS_YM6) {
        static const YmEffectKind kinds[4] = {YM_EFFECT_SID, YM_EFFECT_DRUM, YM_EFFECT_SINUS_SID,
                                              YM_EFFECT_BUZZER};
        ym_effect_arm(p, kinds[r[1] >> 6], (r[1] >> 4) & 3, r[6] >> 5, r[14], r, false);
        ym_effect_arm(p, kinds[r[3] >> 6], (r[3] >> 4) & 3, r[8] >> 5, r[15], r, false);
    }
    // Everything but a digidrum lasts only for the frames that name it.
    for (YmEffect &e : p->effects)
        if (!e.renewed && e.kind != YM_EFFECT_DRUM) e.kind = YM_EFFECT_NONE;
}

// The level an effect puts into its voice now.
static uint32_t ym_effect_level(const YmEffect *e) {
    switch (e->kind) {
        case YM_EFFECT_SID:
            return e->sid_high ? e->vmax : 0;
        case YM_EFFECT_SINUS_SID:
            return ym_sinus_level(e);
        case YM_EFFECT_DRUM:
            return e->drum[e->drum_pos];
        default:
            return 0;
    }
}

static void ym_apply_frame(YmRegisterPlayer *p, const uint8_t *r) {
    YmChip *chip = &p->chip;
    ym_decode_effects(p, r);
    for (int reg = 0; reg <= 6; reg++) ym_chip_write(chip, reg, r[reg]);
    uint32_t mixer = r[7];
    for (int v = 0; v < YM_VOICES; v++)
        if (p->effects[v].kind == YM_EFFECT_DRUM) mixer |= 9u << v;  // level straight to the DAC
    ym_chip_write(chip, 7, mixer);
    for (int v = 0; v < YM_VOICES; v++) {
        const YmEffect *e = &p->effects[v];
        uint32_t level = r[8 + v];
        if (p->song->effects == YM_EFFECTS_YM2 && v == 2 && (level & YM2_DRUM_TRIGGER)) level = 0;
        if (e->kind == YM_EFFECT_SID || e->kind == YM_EFFECT_SINUS_SID || e->kind == YM_EFFECT_DRUM)
            level = ym_effect_level(e);
        ym_chip_write(chip, 8 + v, level);
    }
    if (p->song->effects == YM_EFFECTS_YM2) {
        // R12 carries the built-in drums' rate; the envelope's high byte is 0.
        if (r[13] != YM_R13_NO_WRITE) {
            ym_chip_write(chip, 11, r[11]);
            ym_chip_write(chip, 12, 0);
            ym_chip_write(chip, 13, r[13]);
        }
        return;
    }
    ym_chip_write(chip, 11, r[11]);
    ym_chip_write(chip, 12, r[12]);
    if (r[13] != YM_R13_NO_WRITE) ym_chip_write(chip, 13, r[13]);
}

// Moves an effect on by `ticks` timer ticks and writes what it changes.
static void ym_effect_tick(YmRegisterPlayer *p, int v, uint32_t ticks) {
    YmEffect *e = &p->effects[v];
    switch (e->kind) {
        case YM_EFFECT_SID:
            e->sid_high ^= uint8_t(ticks & 1);
            break;
        case YM_EFFECT_SINUS_SID:
            e->sinus_pos = uint8_t((e->sinus_pos + ticks) & 7);
            break;
        case YM_EFFECT_DRUM:
            if (ticks >= e->drum_length - e->drum_pos) {
                e->kind = YM_EFFECT_NONE;  // the voice keeps its last level until the next frame
                return;
            }
            e->drum_pos += ticks;
            break;
        case YM_EFFECT_BUZZER:
            ym_chip_set_envelope_shape(&p->chip, e->vmax);
            return;
        default:
            return;
    }
    ym_chip_set_level(&p->chip, v, ym_effect_level(e));
}

// Starts the next frame; false when the song is over (loop off).
static bool ym_next_frame(YmRegisterPlayer *p, bool loop) {
    const YmSong *song = p->song;
    if (p->frame >= song->frame_count) {
        if (!loop) {
            p->finished = true;
            return false;
        }
        p->frame = song->loop_frame;
        p->restarts++;
    }
    ym_apply_frame(p, &song->frames[size_t(p->frame) * YM_FRAME_REGISTERS]);
    p->frame++;
    uint32_t length = p->frame_q16 + p->frame_fraction;
    p->samples_left = length >> 16;
    p->frame_fraction = length & 0xFFFF;
    return true;
}

size_t ym_player_render(YmRegisterPlayer *p, int16_t *out, size_t count, bool loop) {
    size_t done = 0;
    while (done < count) {
        if (p->samples_left == 0) {
            if (p->finished || !ym_next_frame(p, loop)) break;
            continue;
        }
        size_t n = count - done;
        if (n > p->samples_left) n = p->samples_left;
        for (const YmEffect &e : p->effects) {
            if (e.kind == YM_EFFECT_NONE) continue;
            int64_t until = (e.countdown_q16 + 0xFFFF) >> 16;  // samples until its tick
            if (until < 1) until = 1;
            if (size_t(until) < n) n = size_t(until);
        }
        ym_chip_render(&p->chip, out + done, n);
        done += n;
        p->samples_left -= uint32_t(n);
        for (int v = 0; v < YM_VOICES; v++) {
            YmEffect *e = &p->effects[v];
            if (e->kind == YM_EFFECT_NONE) continue;
            e->countdown_q16 -= int64_t(n) << 16;
            if (e->countdown_q16 > 0) continue;
            uint32_t ticks = uint32_t(-e->countdown_q16 / e->period_q16) + 1;
            e->countdown_q16 += int64_t(ticks) * e->period_q16;
            ym_effect_tick(p, v, ticks);
        }
    }
    return done;
}
