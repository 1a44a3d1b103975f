// Builds the wave bank and the mixer's tables once per program run.
#include "ahx/ahx_tables.h"

#include <stdlib.h>
#include <string.h>

// Written once by ahx_build_tables on the main thread; see ahx_tables.h.
AhxTables ahx_tables;
// Replaced only by tests, on the main thread, before an init.
void *(*ahx_table_allocate)(size_t size) = malloc;

static const int ahx_wave_lengths[6] = {4, 8, 16, 32, 64, 128};

void make_triangle(int8_t *destination, int length) {
    int quarter = length / 4;
    int step = 128 / quarter;
    int8_t *d = destination;
    for (int i = 0; i < quarter; i++) *d++ = static_cast<int8_t>(i * step);
    *d++ = 127;
    for (int i = 1; i < quarter; i++) *d++ = static_cast<int8_t>(128 - i * step);
    int half = length / 2;
    for (int i = 0; i < half; i++) {
        int sample = destination[i];
        destination[half + i] = static_cast<int8_t>(sample == 127 ? -128 : -sample);
    }
}

void make_sawtooth(int8_t *destination, int length) {
    int step = 256 / (length - 1);
    for (int k = 0; k < length; k++) destination[k] = static_cast<int8_t>(-128 + k * step);
}

void make_squares(int8_t *destination) {
    int8_t *d = destination;
    for (int k = 1; k <= AHX_SQUARE_COUNT; k++) {
        for (int i = 0; i < (64 - k) * 2; i++) *d++ = -128;
        for (int i = 0; i < k * 2; i++) *d++ = 127;
    }
}

void make_noise(int8_t *destination, int length) {
    uint32_t state = 0x41595321u;
    for (int i = 0; i < length; i++) {
        if (state & 0x100u) {
            destination[i] = static_cast<int8_t>(state & 0xFFu);
        } else {
            destination[i] = (state & 0xFFFFu) == 0 ? -128 : 127;
        }
        uint32_t b = ((state >> 5) | (state << 26)) ^ 0x9Au;
        uint32_t c = ((b << 2) | (b >> 29)) + b;
        state = (c >> 3) | ((c ^ b) << 28);
    }
}

// Out of range means below -0x800000 or above 0x7F0000: one unsigned compare
// finds both, and the sign says which bound applies.
static inline int32_t clamp_filter_state(int32_t value) {
    if (static_cast<uint32_t>(value) + 0x800000u > 0xFF0000u)
        value = value < 0 ? -0x800000 : 0x7F0000;
    return value;
}

// f * state keeps only the low 32 bits of the full product, as the filter
// was designed with; the top settings rely on that wrap.
static inline int32_t ahx_filter_product(int32_t f, int32_t state) {
    return static_cast<int32_t>(static_cast<uint32_t>(f) * static_cast<uint32_t>(state)) >> 8;
}

// The 45 waveforms of a block, in block order: triangles, sawtooths, squares, noise.
static int ahx_block_waveform_length(int index) {
    if (index < 12) return ahx_wave_lengths[index % 6];
    if (index < 12 + AHX_SQUARE_COUNT) return AHX_SQUARE_LENGTH;
    return AHX_NOISE_LENGTH;
}

// The state-variable filter's lasting state; its high-pass value is derived
// from each input sample anew.
struct AhxFilterState {
    int32_t mid, low;
};

// One filter step over a sample in the state's upper bits (sample << 16);
// returns the high-pass value.
static inline int32_t ahx_filter_step(AhxFilterState &s, int32_t x, int32_t f) {
    int32_t high = clamp_filter_state(x - s.mid - s.low);
    s.mid = clamp_filter_state(s.mid + ahx_filter_product(f, high));
    s.low = clamp_filter_state(s.low + ahx_filter_product(f, s.mid));
    return high;
}

// The longest run of -128 at a waveform's start whose settling is shared.
#define AHX_FILTER_PREFIX AHX_SQUARE_LENGTH

// The filter over one waveform: a first run settles the state, the second
// writes the low-pass and high-pass outputs. Every waveform starts from rest;
// the first run's steps over leading samples of -128 are the same for every
// waveform of a setting, so they come from `settled`: the state after n such
// samples, n = 0 to AHX_FILTER_PREFIX.
static void ahx_filter_waveform(const int32_t *in, int length, int32_t f,
                                const AhxFilterState *settled, int8_t *low_out, int8_t *high_out) {
    int leading = 0;
    while (leading < length && leading < AHX_FILTER_PREFIX && in[leading] == -128 * 65536)
        leading++;
    AhxFilterState s = settled[leading];
#pragma GCC unroll 4
    for (int i = leading; i < length; i++) ahx_filter_step(s, in[i], f);
#pragma GCC unroll 4
    for (int i = 0; i < length; i++) {
        int32_t high = ahx_filter_step(s, in[i], f);
        low_out[i] = static_cast<int8_t>(s.low >> 16);
        high_out[i] = static_cast<int8_t>(high >> 16);
    }
}

void make_filtered_blocks(const int8_t *source, int8_t *low, int8_t *high) {
    const int waveform_count = 12 + AHX_SQUARE_COUNT + 1;
    // The samples as every setting's filter takes them.
    int32_t shifted[AHX_WAVE_BLOCK_SIZE];
    for (int i = 0; i < AHX_WAVE_BLOCK_SIZE; i++) shifted[i] = source[i] * 65536;
    for (int setting = 0; setting < 31; setting++) {
        int frequency = 8 + 3 * setting;
        int coefficient = (frequency * 81920) / 100;
        int32_t f = coefficient >> 8;
        AhxFilterState settled[AHX_FILTER_PREFIX + 1];
        settled[0] = {0, 0};
        for (int n = 1; n <= AHX_FILTER_PREFIX; n++) {
            settled[n] = settled[n - 1];
            ahx_filter_step(settled[n], -128 * 65536, f);
        }
        int at = 0;
        for (int w = 0; w < waveform_count; w++) {
            int length = ahx_block_waveform_length(w);
            ahx_filter_waveform(shifted + at, length, f, settled,
                                low + setting * AHX_WAVE_BLOCK_SIZE + at,
                                high + setting * AHX_WAVE_BLOCK_SIZE + at);
            at += length;
        }
    }
}

void ahx_build_volume_table(void) {
    for (int v = 0; v < AHX_VOLUME_LEVELS; v++) {
        for (int s = -128; s < 128; s++) ahx_tables.volume_table[v][s + 128] = (v * s) / 64;
    }
}

bool ahx_build_tables(void) {
    AhxTables &t = ahx_tables;
    t.wave_bank = static_cast<int8_t *>(ahx_table_allocate(AHX_WAVE_BANK_SIZE));
    if (t.wave_bank == nullptr) return false;
    int8_t *plain = t.wave_bank + AHX_UNFILTERED_BLOCK * AHX_WAVE_BLOCK_SIZE;
    t.wave_sources[0] = plain + AHX_TRIANGLE_AREA;
    t.wave_sources[1] = plain + AHX_SAWTOOTH_AREA;
    t.wave_sources[2] = nullptr;
    t.wave_sources[3] = plain + AHX_NOISE_AREA;
    for (int i = 0; i < 6; i++) {
        make_sawtooth(plain + AHX_SAWTOOTH_AREA + wave_offsets[i], ahx_wave_lengths[i]);
        make_triangle(plain + AHX_TRIANGLE_AREA + wave_offsets[i], ahx_wave_lengths[i]);
    }
    make_squares(plain + AHX_SQUARE_AREA);
    make_noise(plain + AHX_NOISE_AREA, AHX_NOISE_LENGTH);
    make_filtered_blocks(plain, t.wave_bank, t.wave_bank + 32 * AHX_WAVE_BLOCK_SIZE);
    ahx_build_volume_table();
    return true;
}
