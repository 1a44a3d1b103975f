// The AHX codec's own state and the hand-off between its operations (main
// thread) and its fill callback (audio thread).
#pragma once

#include <atomic>

struct AhxCodecState {
    bool tables_built;  // main thread only: set by the first init that built the tables
    int channel;        // main thread only: the channel init bound ahx_fill to
    bool started;       // main thread only: play has started the song now held
    // Set by play/pause, cleared by init/pause/stop/end; read once per fill.
    std::atomic<bool> playing;
    // Set by the audio thread for the length of a fill that renders, so that
    // play and end never reset or free what a fill in progress is using.
    std::atomic<bool> rendering;
};
extern AhxCodecState ahx_codec;

// Called by ahx_fill: true when this request is to be rendered (the codec is
// playing); a true result must be paired with ahx_render_end.
bool ahx_render_begin(void);
void ahx_render_end(void);
