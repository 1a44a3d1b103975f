// The YM5 file that drives the chip hardest: an 8 MHz clock (the highest the
// loader accepts), tones at period 1 and noise at period 1 on every voice, and
// all three voices on a triangle envelope (shape 0x0E) of period 1. Every
// generator then changes at or near the chip's full tick rate, which is what
// bounds the cost of a block. Other periods give the neighbouring worst cases
// (at 8 MHz, tone 23, noise 12 and envelope 23 make every generator change
// just less than once per output sample, so that none is averaged).
#pragma once

#include <stdint.h>

#include <vector>

#define YM_STRESS_CLOCK 8000000u

std::vector<uint8_t> ym_stress_song(uint32_t frame_count, uint32_t tone_period = 1,
                                    uint32_t noise_period = 1, uint32_t envelope_period = 1);
