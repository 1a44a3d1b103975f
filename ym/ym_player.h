// The register player: feeds a song's frames to the chip at the frame rate and
// re-creates the Atari ST timer effects of YM5/YM6 files (SID voice, sinus SID,
// digidrum, sync buzzer) between the frames.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ym/ym_chip.h"
#include "ym/ym_song.h"

enum YmEffectKind {
    YM_EFFECT_NONE,
    YM_EFFECT_SID,
    YM_EFFECT_DRUM,
    YM_EFFECT_SINUS_SID,
    YM_EFFECT_BUZZER
};

// The Atari ST's MFP timer chip, which drove the effects.
#define YM_MFP_CLOCK 2457600u

// An effect running on one voice, ticking at its timer's rate.
struct YmEffect {
    YmEffectKind kind;
    uint32_t period_q16;    // output samples per timer tick, Q16
    int64_t countdown_q16;  // until the next tick
    bool renewed;           // named again by the current frame
    uint8_t vmax;           // SID levels, or the buzzer's envelope shape
    uint8_t sid_high;       // SID: level is vmax (1) or 0
    uint8_t sinus_pos;      // sinus SID: 0..7
    const uint8_t *drum;    // digidrum levels
    uint32_t drum_length;
    uint32_t drum_pos;
};

struct YmRegisterPlayer {
    const YmSong *song;
    YmChip chip;
    uint32_t sample_rate;
    uint32_t frame;           // next frame to apply
    uint32_t samples_left;    // in the frame being played
    uint32_t frame_q16;       // output samples per frame, Q16
    uint32_t frame_fraction;  // carried fraction of frame lengths, Q16
    YmEffect effects[YM_VOICES];
    bool finished;      // the last frame has been played, loop off
    uint32_t restarts;  // times the song started again at its loop frame
};

// Prepares to play the song from its first frame.
void ym_player_start(YmRegisterPlayer *player, const YmSong *song, uint32_t sample_rate);

// Renders up to count samples and returns how many it rendered: fewer than
// count only when the song ended (loop off). No allocation.
size_t ym_player_render(YmRegisterPlayer *player, int16_t *out, size_t count, bool loop);

// The frame being played (0 before the first).
uint32_t ym_player_frame(const YmRegisterPlayer *player);
