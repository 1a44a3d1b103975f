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

// Remote key bits that just went down on one source: VOL_UP raises the level
// one step, VOL_DOWN lowers it one step (both at once cancel out). held_keys is
// the remote's whole word after the change: with the HOLD switch on, the keys
// do nothing, as on the console.
void host_volume_keys_pressed(u32 rising_keys, u32 held_keys);
void host_volume_set_level(int level);  // clamped to 0..kHostVolumeSteps
int host_volume_level();
// The gain of the current level, in 1/65536 (kHostVolumeUnity at full).
int32_t host_volume_gain();

// Called (on the thread that changed it) after every change of the level; a
// front end that shows it sets this once before the system starts.
void host_volume_set_listener(void (*listener)(int level));
