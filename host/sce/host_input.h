// Host side of the controller and the headphone remote: the front ends and the
// script set the words that sceCtrlReadBufferPositive and sceHprmPeekCurrentKey
// report. Each source keeps its own words; the services see them combined.
#pragma once

#include "host/host_only.h"
#include "sce/types.h"

enum HostInputSource { HOST_INPUT_SCRIPT, HOST_INPUT_KEYBOARD, HOST_INPUT_PAD, HOST_INPUT_SOURCES };

void host_ctrl_press(HostInputSource source, u32 buttons);
void host_ctrl_release(HostInputSource source, u32 buttons);
u32 host_ctrl_buttons();
// How many times the system has read the buttons; a press counted before a
// read is one that read reported (a source without releases holds its keys
// until then).
u32 host_ctrl_read_count();

void host_hprm_press(HostInputSource source, u32 keys);
void host_hprm_release(HostInputSource source, u32 keys);
void host_hprm_set(HostInputSource source, u32 keys);
// The remote's HOLD switch stays where it was put.
void host_hprm_toggle_hold(HostInputSource source);
u32 host_hprm_keys();
u32 host_hprm_read_count();
