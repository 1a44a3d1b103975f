// The output driver that plugs libmikmod's software mixer into audio channel 0.
//
// libmikmod has no timer of its own here: its mixer runs the player's tick as
// it produces samples, and the mixer runs only when the driver's fill callback
// asks it for a block. All module playback work therefore happens on channel
// 0's audio thread, one block at a time.
#pragma once

#include <mikmod.h>
#include <stdint.h>

#include <atomic>

// The driver record that the module codec registers as the library's only driver.
extern MDRIVER module_output_driver;

// 1 between a successful play start and the next play stop; the fill callback
// mixes only while it is 1. Written by the library's calls on the main thread.
extern std::atomic<int> mod_driver_playing;

// Hands the library's mix to the driver (once, before the first init).
void mod_driver_register(void);
// Empties what the driver holds of the last song; before a song starts.
void mod_driver_new_song(void);
// Frames of the song mixed so far: the mixer runs up to a block and a few
// milliseconds ahead of what is heard. Audio thread only.
uint32_t mod_driver_frames_mixed(void);

// Channel 0's fill callback: frame_count stereo frames of signed 16-bit samples,
// mixed while playing and zeros otherwise.
void mod_driver_fill(void *buffer, unsigned int frame_count);
