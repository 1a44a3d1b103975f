// The console's own output level: the firmware, not the program, turns the
// remote's volume keys into it, so the system never sees it. The host applies
// it where it mixes the channels, so every back end (device and capture) hears
// the same.
#pragma once

#include <stdint.h>

#include "host/host_only.h"
#include "sce/types.h"

constexpr int kHostVolumeSteps = 30;  // levels 0 (mute) to 30 (full, the start)
constexpr int32_t kHostVolumeUnity = 1 << 16;

// Every change of a remote word on one source: rising_keys are the bits that
// just went down there, held_keys the remote's whole word after the change.
// VOL_UP raises the level one step, VOL_DOWN lowers it one step (both at once
// cancel out); with the HOLD switch on, the keys do nothing, as on the console.
void host_volume_keys_pressed(u32 rising_keys, u32 held_keys);
// Whether the remote's HOLD switch is on now (the last word seen).
bool host_volume_hold();
void host_volume_set_level(int level);  // clamped to 0..kHostVolumeSteps
int host_volume_level();
// The gain of the current level, in 1/65536 (kHostVolumeUnity at full).
int32_t host_volume_gain();

// Called (on the thread that changed it) after every change of the level; a
// front end that shows it sets this once before the system starts.
void host_volume_set_listener(void (*listener)(int level));
// Called the same way whenever the HOLD switch goes on or off.
void host_volume_set_hold_listener(void (*listener)(bool hold));
