// Rendering and mixing: blocks of 1466 mono samples, each made of a fixed
// number of ticks with a run of mixed samples after each, kept until the
// audio service asks for them.
#pragma once

#include <stdint.h>

#include "ahx/ahx_player.h"
#include "ahx/ahx_tables.h"

#define AHX_CLOCK 3579545
#define AHX_STEP_RATE 44000
#define AHX_BUFFER_WRAP (AHX_VOICE_BUFFER * 65536)

// Written only by the audio thread inside ahx_fill, except queued, which the
// codec's init sets to 0 while no callback is bound. The samples waiting are
// the last `queued` of blocks[current]; a new block goes into the other one,
// so nothing is ever moved.
struct AhxMixer {
    int32_t mix_position[AHX_VOICE_COUNT];  // 16.16 read positions in each voice buffer
    int16_t blocks[2][AHX_MIX_BLOCK];
    int current;
    int queued;
};
extern AhxMixer ahx_mixer;

// The fill callback: frames stereo frames of the same mono sample left and right.
void ahx_fill(void *buffer, unsigned int frames);
void ahx_render_block(int16_t *out);
// Writes count samples of every sounding voice, summed and scaled to 16 bits,
// into out from index *cursor on, then moves the cursor past them.
void ahx_mix(int16_t *out, int count, int *cursor);

// Step through a voice buffer per output sample for a period above 0 (16.16).
int32_t ahx_mix_step(int period);
