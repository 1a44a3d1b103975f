// Host side of the display: what the front ends and the screen dumps read.
#pragma once

#include <stdint.h>

#include "host/host_only.h"

#define HOST_SCREEN_WIDTH 480
#define HOST_SCREEN_HEIGHT 272

struct HostFrame {
    const void *pixels;  // null while no frame buffer is set (the screen is black)
    int stride;          // pixels per line
    int format;          // PSP_DISPLAY_PIXEL_FORMAT_*
};

HostFrame host_display_frame();
// The pixel at (x, y) as 32-bit A-B-G-R (8888), whatever the buffer's format.
uint32_t host_frame_pixel(const HostFrame &frame, int x, int y);
