// Renders blocks of ticks and mixed samples and delivers them as stereo frames.
#include "ahx/ahx_mixer.h"

#include <string.h>

#include "ahx/ahx_codec.h"
#include "platform/mono_to_stereo.h"

// The mixer's positions and blocks; see ahx_mixer.h.
AhxMixer ahx_mixer;

int32_t ahx_mix_step(int period) {
    // (rate * 65536) / 44000 without a 64-bit product: the whole multiples of
    // 44000 scale exactly, and the remainder's product fits 32 bits unsigned.
    uint32_t rate = static_cast<uint32_t>(AHX_CLOCK / period);
    uint32_t whole = rate / AHX_STEP_RATE, rest = rate % AHX_STEP_RATE;
    return static_cast<int32_t>(whole * 65536u + (rest << 16) / AHX_STEP_RATE);
}

namespace {

// A sounding voice as the mixing loop reads it.
struct AhxMixVoice {
    const int *volume_row;  // indexed by sample + 128
    const int8_t *samples;
    int32_t position;
    int32_t step;
};

// Samples the voice plays before its position must wrap; wraps it first when
// it has passed the end. The read index never passes 639, except that a
// position of exactly the end reads the copy of sample 0 at 640.
inline int ahx_samples_before_wrap(AhxMixVoice &voice) {
    if (voice.position > AHX_BUFFER_WRAP) voice.position -= AHX_BUFFER_WRAP;
    return (AHX_BUFFER_WRAP - 1 - voice.position) / voice.step + 1;
}

// count samples of N voices summed, scaled to 16 bits, into out. The voices
// are summed in one pass; runs end where any voice wraps.
template <int N>
void ahx_mix_voices(AhxMixVoice *voices, int16_t *out, int count) {
    const int *row[N];
    const int8_t *samples[N];
    // Positions never go below 0, and unsigned ones index without widening.
    uint32_t position[N], step[N];
    for (int k = 0; k < N; k++) {
        row[k] = voices[k].volume_row;
        samples[k] = voices[k].samples;
        step[k] = static_cast<uint32_t>(voices[k].step);
    }
    while (count > 0) {
        int run = count;
        for (int k = 0; k < N; k++) {
            int before_wrap = ahx_samples_before_wrap(voices[k]);
            if (before_wrap < run) run = before_wrap;
            position[k] = static_cast<uint32_t>(voices[k].position);
        }
        count -= run;
        for (int i = 0; i < run; i++) {
            int sum = 0;
            // Unrolled, so that every voice's state stays in registers.
#pragma GCC unroll 4
            for (int k = 0; k < N; k++) {
                sum += row[k][samples[k][position[k] >> 16]];
                position[k] += step[k];
            }
            // Four voices of -128 to 127 scaled by 64 stay within 16 bits.
            *out++ = static_cast<int16_t>(sum * 64);
        }
        for (int k = 0; k < N; k++) voices[k].position = static_cast<int32_t>(position[k]);
    }
}

}  // namespace

void ahx_mix(int16_t *out, int count, int *cursor) {
    AhxMixVoice sounding[AHX_VOICE_COUNT];
    int voice_indices[AHX_VOICE_COUNT];
    int n = 0;
    for (int v = 0; v < AHX_VOICE_COUNT; v++) {
        const AhxVoice &voice = ahx_voices[v];
        if (voice.out_volume == 0 || voice.out_period == 0) continue;
        sounding[n] = {ahx_tables.volume_table[voice.out_volume] + 128, voice.buffer,
                       ahx_mixer.mix_position[v], ahx_mix_step(voice.out_period)};
        voice_indices[n++] = v;
    }
    int16_t *at = out + *cursor;
    switch (n) {
        case 0:
            memset(at, 0, count * sizeof(int16_t));
            break;
        case 1:
            ahx_mix_voices<1>(sounding, at, count);
            break;
        case 2:
            ahx_mix_voices<2>(sounding, at, count);
            break;
        case 3:
            ahx_mix_voices<3>(sounding, at, count);
            break;
        default:
            ahx_mix_voices<4>(sounding, at, count);
            break;
    }
    for (int k = 0; k < n; k++) ahx_mixer.mix_position[voice_indices[k]] = sounding[k].position;
    *cursor += count;
}

// A block holds two ticks at speed 1 (733 samples each: 60.16 ticks a
// second), and twice the speed multiplier of shorter ones at higher speeds.
static const int kTicksPerBlockAtSpeed1 = 2;
static const int kTickSamplesAtSpeed1 = AHX_MIX_BLOCK / kTicksPerBlockAtSpeed1;

void ahx_render_block(int16_t *out) {
    int multiplier = ahx_song.speed_multiplier < 1 ? 1 : ahx_song.speed_multiplier;
    int chunk = kTickSamplesAtSpeed1 / multiplier;
    int cursor = 0;
    for (int i = 0; i < kTicksPerBlockAtSpeed1 * multiplier; i++) {
        ahx_tick();
        ahx_mix(out, chunk, &cursor);
    }
    // Faster songs' ticks cover 1464 samples; the last two stay silent.
    memset(out + cursor, 0, (AHX_MIX_BLOCK - cursor) * sizeof(int16_t));
}

// Delivers up to one block's worth of frames (at most 1466): first the rest
// of the current block, then, when that is too little, from a new block
// rendered into the other buffer.
static void ahx_deliver(int16_t *frames_out, int frames) {
    AhxMixer &m = ahx_mixer;
    int from_current = m.queued < frames ? m.queued : frames;
    audio_mono_to_stereo(frames_out, m.blocks[m.current] + AHX_MIX_BLOCK - m.queued,
                         static_cast<unsigned>(from_current));
    m.queued -= from_current;
    if (from_current == frames) return;
    m.current ^= 1;
    ahx_render_block(m.blocks[m.current]);
    int rest = frames - from_current;
    audio_mono_to_stereo(frames_out + 2 * from_current, m.blocks[m.current],
                         static_cast<unsigned>(rest));
    m.queued = AHX_MIX_BLOCK - rest;
}

void ahx_fill(void *buffer, unsigned int frames) {
    int16_t *out = static_cast<int16_t *>(buffer);
    if (!ahx_render_begin()) {
        memset(out, 0, frames * 2 * sizeof(int16_t));
        return;
    }
    // Requests are served a block at a time.
    for (unsigned int done = 0; done < frames;) {
        int part = frames - done > AHX_MIX_BLOCK ? AHX_MIX_BLOCK : static_cast<int>(frames - done);
        ahx_deliver(out + 2 * done, part);
        done += part;
    }
    ahx_render_end();
}
