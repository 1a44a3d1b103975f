// Host side of the clock: real time or the deterministic virtual lockstep,
// the vblank hook that applies scripted input, and the run's vblank limit.
#pragma once

#include <stdint.h>

#include "host/host_only.h"
#include "sce/types.h"

enum HostClockMode { HOST_CLOCK_REAL, HOST_CLOCK_VIRTUAL };

// Chosen once, before the first host thread starts.
void host_clock_set_mode(HostClockMode mode);
HostClockMode host_clock_mode();

// The thread whose vblank waits and delays drive the virtual clock ("user_main").
void host_clock_set_main_thread(SceUID thread);

// Called once for every vblank the main thread's wait reaches, before the wait
// returns (on the virtual clock also while the main thread is gone, under the
// kernel lock). has_future_events tells the clock whether vblanks are still
// worth advancing when no thread waits on time.
struct HostVblankHook {
    void (*at_vblank)(uint64_t vblank);
    bool (*has_future_events)(uint64_t vblank);
};
void host_clock_set_vblank_hook(HostVblankHook hook);

// Reaching this vblank ends the run as an exit does (negative: no limit).
void host_clock_set_max_vblanks(int64_t vblank);
