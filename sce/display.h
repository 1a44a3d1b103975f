// Display services: mode, frame buffer and the vertical blank.
#pragma once

#include "sce/types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum PspDisplayPixelFormats {
    PSP_DISPLAY_PIXEL_FORMAT_565 = 0,
    PSP_DISPLAY_PIXEL_FORMAT_5551 = 1,
    PSP_DISPLAY_PIXEL_FORMAT_4444 = 2,
    PSP_DISPLAY_PIXEL_FORMAT_8888 = 3,  // 32-bit, bytes A B G R from high to low
};

enum PspDisplaySetBufSync { PSP_DISPLAY_SETBUF_IMMEDIATE = 0, PSP_DISPLAY_SETBUF_NEXTFRAME = 1 };

int sceDisplaySetMode(int mode, int width, int height);
int sceDisplaySetFrameBuf(void *topaddr, int bufferwidth, int pixelformat, int sync);
int sceDisplayWaitVblankStart(void);  // 59.94 Hz

// Start of video memory (2 MB on the console; the frame buffer lives there).
void *sceGeEdramGetAddr(void);

#ifdef __cplusplus
}
#endif
