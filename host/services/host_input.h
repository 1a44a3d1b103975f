// Host side of the controller and the headphone remote: the front ends and the
// script set the words that sceCtrlReadBufferPositive and sceHprmPeekCurrentKey
// report. Each source keeps its own words; the services see them combined.
#pragma once

#include "host/host_only.h"
#include "sce/types.h"

// HOST_INPUT_DESKTOP: the desktop's media controls (MPRIS), as remote keys.
enum HostInputSource {
    HOST_INPUT_SCRIPT,
    HOST_INPUT_KEYBOARD,
    HOST_INPUT_PAD,
    HOST_INPUT_DESKTOP,
    HOST_INPUT_SOURCES
};

// Set a source's word at once: the script, applied between two reads.
void host_ctrl_press(HostInputSource source, u32 buttons);
void host_ctrl_release(HostInputSource source, u32 buttons);
void host_hprm_set(HostInputSource source, u32 keys);

// Queue the word a source changes to: the front ends, whose keys come and go
// between reads at any pace. A read takes the queued words in order, but never
// two changes of one bit, so each press is seen down by one read and up by a
// later one, however short the press and however rarely the system reads.
void host_ctrl_queue_word(HostInputSource source, u32 buttons);
void host_hprm_queue_word(HostInputSource source, u32 keys);

// Queues a press of the buttons and their release right after the system's
// next read of the controller, so a screen that takes its first read as the
// buttons already held still sees the press (the player started on a file).
void host_ctrl_tap_after_next_read(HostInputSource source, u32 buttons);
