// Converts a stream's stereo frames from its own sampling rate to the
// output's 44100 Hz, through libspeexdsp's resampler. Frames of a stream at
// 44100 Hz are never handed to it: the codecs copy them as they are.
//
// Memory is taken only by stream_resampler_prepare (at load); starting,
// converting and draining (in the fill) take none. Every call on one
// StreamResampler must come from one thread at a time (the codec's lock).
#pragma once

#include <stdint.h>

#include "platform/audio.h"

struct SpeexResamplerState_;

// Input frames converted per call into the library (the float working store).
#define RESAMPLER_CHUNK_FRAMES 512
// The highest rate converted: above it a block would need more than 8.7
// blocks of decoding and a filter of over 70 taps. Faster streams play as
// they come.
#define RESAMPLER_MAX_RATE 384000u

struct StreamResampler {
    SpeexResamplerState_ *state;  // null until prepared
    uint32_t state_rate;          // the rate the library's filter is built for
    uint32_t rate;                // the rate being converted, 0 before a stream starts
    uint32_t drain_left;          // frames of silence still to feed at the end of a stream
    float in[RESAMPLER_CHUNK_FRAMES * 2];
    float out[AUDIO_BLOCK_FRAMES * 2];
};

// True when frames at `rate` go through the resampler.
bool stream_resampler_converts(uint32_t rate);

// Takes the library's state (once) and sizes it for every rate of `rates`
// that is converted, so that later switches between them take no memory.
// Leaves the resampler stopped. False when there is no memory.
bool stream_resampler_prepare(StreamResampler *r, const uint32_t *rates, unsigned count);

// Frees the library's state.
void stream_resampler_release(StreamResampler *r);

// Starts converting at `rate` (a converted rate). A stopped resampler starts
// from silence, aligned so that its first output frame is the stream's first
// frame; a running one switches rate and keeps its history.
void stream_resampler_start(StreamResampler *r, uint32_t rate);

// Forgets the running stream (its history and any drain) without output.
void stream_resampler_stop(StreamResampler *r);

// Converts up to *in_frames stereo frames from `in` into at most
// `out_frames` frames at `out`; *in_frames becomes the frames used. Returns
// the frames written. The resampler must be running.
unsigned stream_resampler_convert(StreamResampler *r, const int16_t *in, unsigned *in_frames,
                                  int16_t *out, unsigned out_frames);

// At the end of a stream: the frames the filter still holds are to come out.
void stream_resampler_finish(StreamResampler *r);
// True while the end of a stream is still coming out.
bool stream_resampler_draining(const StreamResampler *r);
// Writes at most `out_frames` of the stream's last frames; once they are all
// out the resampler stops. Returns the frames written.
unsigned stream_resampler_drain(StreamResampler *r, int16_t *out, unsigned out_frames);

// The input frames needed for `out_frames` output frames at `rate`, rounded up.
unsigned stream_resampler_input_for(uint32_t rate, unsigned out_frames);
