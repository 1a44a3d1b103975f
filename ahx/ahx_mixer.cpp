// Renders blocks of ticks and mixed samples and delivers them as stereo frames.
#include "ahx/ahx_mixer.h"

#include <string.h>

#include "ahx/ahx_codec.h"

// The mixer's positions and queue; see ahx_mixer.h.
AhxMixer ahx_mixer;

int32_t ahx_mix_step(int period) {
    int32_t rate = AHX_CLOCK / period;
    return static_cast<int32_t>((static_cast<int64_t>(rate) * 65536) / AHX_STEP_RATE);
}

void ahx_mix(int count, int *cursor) {
    int *accumulators = ahx_tables.mix_buffer;
    for (int v = 0; v < AHX_VOICE_COUNT; v++) {
        const AhxVoice &voice = ahx_voices[v];
        if (voice.out_volume == 0 || voice.out_period == 0) continue;
        const int *volume_row = ahx_tables.volume_table[voice.out_volume] + 128;
        const int8_t *samples = voice.buffer;
        int32_t step = ahx_mix_step(voice.out_period);
        int32_t position = ahx_mixer.mix_position[v];
        int left = count;
        int j = *cursor;
        while (left > 0) {
            if (position > AHX_BUFFER_WRAP) position -= AHX_BUFFER_WRAP;
            int run = (AHX_BUFFER_WRAP - 1 - position) / step + 1;
            if (run > left) run = left;
            left -= run;
            for (int i = 0; i < run; i++) {
                accumulators[j++] += volume_row[samples[position >> 16]];
                position += step;
            }
        }
        ahx_mixer.mix_position[v] = position;
    }
    *cursor += count;
}

// A block holds two ticks at speed 1 (733 samples each: 60.16 ticks a
// second), and twice the speed multiplier of shorter ones at higher speeds.
static const int kTicksPerBlockAtSpeed1 = 2;
static const int kTickSamplesAtSpeed1 = AHX_MIX_BLOCK / kTicksPerBlockAtSpeed1;

void ahx_render_block(int16_t *out) {
    int multiplier = ahx_song.speed_multiplier < 1 ? 1 : ahx_song.speed_multiplier;
    int chunk = kTickSamplesAtSpeed1 / multiplier;
    memset(ahx_tables.mix_buffer, 0, AHX_MIX_BLOCK * sizeof(int));
    int cursor = 0;
    for (int i = 0; i < kTicksPerBlockAtSpeed1 * multiplier; i++) {
        ahx_tick();
        ahx_mix(chunk, &cursor);
    }
    for (int i = 0; i < AHX_MIX_BLOCK; i++) {
        int sample = ahx_tables.mix_buffer[i] * 64;
        out[i] = static_cast<int16_t>(sample < -32768 ? -32768 : sample > 32767 ? 32767 : sample);
    }
}

// Delivers up to one block's worth of frames (at most 1466) from the queue,
// rendering a block first when the queue holds too few.
static void ahx_deliver(int16_t *frames_out, int frames) {
    AhxMixer &m = ahx_mixer;
    while (m.queued < frames) {
        ahx_render_block(m.sample_queue + m.queued);
        m.queued += AHX_MIX_BLOCK;
    }
    for (int i = 0; i < frames; i++) {
        frames_out[2 * i] = frames_out[2 * i + 1] = m.sample_queue[i];
    }
    m.queued -= frames;
    memmove(m.sample_queue, m.sample_queue + frames, m.queued * sizeof(int16_t));
}

void ahx_fill(void *buffer, unsigned int frames) {
    int16_t *out = static_cast<int16_t *>(buffer);
    if (!ahx_render_begin()) {
        memset(out, 0, frames * 2 * sizeof(int16_t));
        return;
    }
    // The queue holds three blocks, so requests are served a block at a time.
    for (unsigned int done = 0; done < frames;) {
        int part = frames - done > AHX_MIX_BLOCK ? AHX_MIX_BLOCK : static_cast<int>(frames - done);
        ahx_deliver(out + 2 * done, part);
        done += part;
    }
    ahx_render_end();
}
