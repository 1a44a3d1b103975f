// Tables the AHX voices and mixer read: the wave bank (every waveform, plain
// and in 31 low-pass and 31 high-pass versions), the volume table, and the
// constant period, vibrato and offset tables.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define AHX_WAVE_BLOCK_SIZE 6520
#define AHX_WAVE_BLOCK_COUNT 63
#define AHX_WAVE_BANK_SIZE (AHX_WAVE_BLOCK_COUNT * AHX_WAVE_BLOCK_SIZE)
#define AHX_UNFILTERED_BLOCK 31
// Areas inside a wave block.
#define AHX_TRIANGLE_AREA 0
#define AHX_SAWTOOTH_AREA 252
#define AHX_SQUARE_AREA 504
#define AHX_NOISE_AREA 4600
#define AHX_NOISE_LENGTH 1920
#define AHX_SQUARE_LENGTH 128
#define AHX_SQUARE_COUNT 32

#define AHX_MIX_BLOCK 1466  // mono samples rendered per block
#define AHX_VOLUME_LEVELS 65

// Built once by ahx_build_tables on the main thread (the codec's first init),
// read-only afterwards except wave_sources[2], which the audio thread points at
// the square buffer of the voice it is processing.
struct AhxTables {
    int8_t *wave_bank;                         // AHX_WAVE_BANK_SIZE samples
    const int8_t *wave_sources[4];             // triangle, sawtooth, square, noise
    int volume_table[AHX_VOLUME_LEVELS][256];  // [v][s + 128] = v * s / 64
};
extern AhxTables ahx_tables;

// Start of each 4 << wave_length waveform inside a triangle or sawtooth area.
static constexpr int wave_offsets[6] = {0, 4, 12, 28, 60, 124};

// Periods by note number; entry 0 (no note) is 0.
static constexpr int period_table[61] = {
    0,    3424, 3232, 3048, 2880, 2712, 2560, 2416, 2280, 2152, 2032, 1920, 1812, 1712, 1616, 1524,
    1440, 1356, 1280, 1208, 1140, 1076, 1016, 960,  906,  856,  808,  762,  720,  678,  640,  604,
    570,  538,  508,  480,  453,  428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240,
    226,  214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113};

// 255 * sin(2 pi i / 64), truncated toward zero.
static constexpr int vibrato_table[64] = {
    0,    24,   49,   74,   97,   120,  141,  161,  180,  197,  212,  224,  235,  244,  250,  253,
    255,  253,  250,  244,  235,  224,  212,  197,  180,  161,  141,  120,  97,   74,   49,   24,
    0,    -24,  -49,  -74,  -97,  -120, -141, -161, -180, -197, -212, -224, -235, -244, -250, -253,
    -255, -253, -250, -244, -235, -224, -212, -197, -180, -161, -141, -120, -97,  -74,  -49,  -24};

// Allocates the bank (malloc; tests replace it to see the codec refuse to
// load when memory runs out).
extern void *(*ahx_table_allocate)(size_t size);

// Allocates and fills the bank and fills the volume table. False, with
// nothing left allocated, when the allocation fails.
bool ahx_build_tables(void);

// The waveform generators, each writing into destination.
void make_triangle(int8_t *destination, int length);
void make_sawtooth(int8_t *destination, int length);
void make_squares(int8_t *destination);
void make_noise(int8_t *destination, int length);
void make_filtered_blocks(const int8_t *source, int8_t *low, int8_t *high);
void ahx_build_volume_table(void);
