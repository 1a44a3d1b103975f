// Controller and headphone remote services.
#pragma once

#include "sce/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Describes input as bit masks: a sample's Buttons word holds any combination of keys, so test it
// with a mask, as in 0x308 for both triggers with START.
enum PspCtrlButtons {
    PSP_CTRL_SELECT = 0x000001,
    PSP_CTRL_START = 0x000008,
    PSP_CTRL_UP = 0x000010,
    PSP_CTRL_RIGHT = 0x000020,
    PSP_CTRL_DOWN = 0x000040,
    PSP_CTRL_LEFT = 0x000080,
    PSP_CTRL_LTRIGGER = 0x000100,
    PSP_CTRL_RTRIGGER = 0x000200,
    PSP_CTRL_TRIANGLE = 0x001000,
    PSP_CTRL_CIRCLE = 0x002000,
    PSP_CTRL_CROSS = 0x004000,
    PSP_CTRL_SQUARE = 0x008000,
    PSP_CTRL_HOME = 0x010000,
    PSP_CTRL_HOLD = 0x020000,
};

enum PspCtrlMode { PSP_CTRL_MODE_DIGITAL = 0, PSP_CTRL_MODE_ANALOG = 1 };

// A record takes 16 bytes, reserved tail included; a read needs room for `count` of them.
typedef struct SceCtrlData {
    unsigned int TimeStamp;
    unsigned int Buttons;
    unsigned char Lx;
    unsigned char Ly;
    unsigned char Rsrv[6];
} SceCtrlData;

int sceCtrlSetSamplingCycle(int cycle);
int sceCtrlSetSamplingMode(int mode);
int sceCtrlReadBufferPositive(SceCtrlData *pad_data, int count);  // returns samples read

// A separate set of bits from the pad's: 0x10 is volume up here but UP there, so the two words
// must not be merged.
enum PspHprmKeys {
    PSP_HPRM_PLAYPAUSE = 0x1,
    PSP_HPRM_FORWARD = 0x4,
    PSP_HPRM_BACK = 0x8,
    PSP_HPRM_VOL_UP = 0x10,
    PSP_HPRM_VOL_DOWN = 0x20,
    PSP_HPRM_HOLD = 0x80,
};

int sceHprmPeekCurrentKey(u32 *key);

#ifdef __cplusplus
}
#endif
