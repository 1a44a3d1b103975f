// Display services: video memory, display mode, frame buffer, vertical blank.
#include "sce/display.h"

#include <atomic>

#include "host/services/host_display.h"
#include "host/services/kernel.h"
#include "sce/errors.h"

namespace {

constexpr size_t kVideoMemoryBytes = 2 * 1024 * 1024;

// Video memory: written by the system's threads, read by the front end and the
// screen dumps (as the display hardware reads it). Zero at start.
alignas(64) unsigned char display_memory[kVideoMemoryBytes];

// Display registers: written by the system's main thread, read by front ends.
std::atomic<const void *> display_top{nullptr};
// Counted in pixels, not bytes: host_frame_pixel multiplies it by the row before it picks an
// element.
std::atomic<int> display_stride{512};
std::atomic<int> display_format{PSP_DISPLAY_PIXEL_FORMAT_8888};

int bytes_per_pixel(int format) {
    return format == PSP_DISPLAY_PIXEL_FORMAT_8888 ? 4 : 2;
}

// Widens a 5- or 4-bit channel to 8 bits.
uint32_t widen(uint32_t value, int bits) {
    // The top bits are repeated in the freed low bits, so 0 stays 0 and the highest value reaches
    // 255: 31 in 5 bits becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
    return bits == 5   ? (value << 3) | (value >> 2)
           : bits == 6 ? (value << 2) | (value >> 4)
                       : (value << 4) | value;
}

uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (a << 24) | (b << 16) | (g << 8) | r;
}

}  // namespace

HostFrame host_display_frame() {
    // The address is loaded first and sceDisplaySetFrameBuf stores it last, so a reader that gets
    // a new address also gets a stride and format at least as new.
    return {display_top.load(), display_stride.load(), display_format.load()};
}

uint32_t host_frame_pixel(const HostFrame &frame, int x, int y) {
    if (frame.pixels == nullptr) return 0;
    // x and y are not checked against the screen; the caller keeps them in range.
    size_t index = (size_t)y * frame.stride + x;
    if (frame.format == PSP_DISPLAY_PIXEL_FORMAT_8888)
        return static_cast<const uint32_t *>(frame.pixels)[index];
    uint32_t p = static_cast<const uint16_t *>(frame.pixels)[index];
    switch (frame.format) {
        case PSP_DISPLAY_PIXEL_FORMAT_565:
            return pack(widen(p & 31, 5), widen((p >> 5) & 63, 6), widen(p >> 11, 5), 255);
        case PSP_DISPLAY_PIXEL_FORMAT_5551:
            return pack(widen(p & 31, 5), widen((p >> 5) & 31, 5), widen((p >> 10) & 31, 5),
                        (p >> 15) ? 255 : 0);
        default:
            // Four 4-bit channels: 0xF00F gives red 255, green 0, blue 0 and alpha 255.
            return pack(widen(p & 15, 4), widen((p >> 4) & 15, 4), widen((p >> 8) & 15, 4),
                        widen(p >> 12, 4));
    }
}

void *sceGeEdramGetAddr(void) {
    return display_memory;
}

int sceDisplaySetMode(int mode, int width, int height) {
    if (mode != 0) return SCE_ERROR_ILLEGAL_ARGUMENT;
    if (width <= 0 || width > HOST_SCREEN_WIDTH || height <= 0 || height > HOST_SCREEN_HEIGHT)
        return SCE_ERROR_ILLEGAL_ARGUMENT;
    return 0;
}

int sceDisplaySetFrameBuf(void *topaddr, int bufferwidth, int pixelformat, int sync) {
    if (pixelformat < PSP_DISPLAY_PIXEL_FORMAT_565 || pixelformat > PSP_DISPLAY_PIXEL_FORMAT_8888)
        return SCE_ERROR_ILLEGAL_ARGUMENT;
    if (sync != PSP_DISPLAY_SETBUF_IMMEDIATE && sync != PSP_DISPLAY_SETBUF_NEXTFRAME)
        return SCE_ERROR_ILLEGAL_ARGUMENT;
    // A null address skips these checks, the width's included; host_frame_pixel then returns 0
    // before it uses the stride.
    if (topaddr != nullptr) {
        // The whole visible frame must lie in video memory.
        if (bufferwidth != 512 && bufferwidth != 1024) return SCE_ERROR_ILLEGAL_ARGUMENT;
        uintptr_t start = (uintptr_t)display_memory;
        uintptr_t top = (uintptr_t)topaddr;
        // The last row counts only up to its visible width, so a buffer may end at the edge of
        // video memory without a full final stride.
        size_t span = ((size_t)(HOST_SCREEN_HEIGHT - 1) * bufferwidth + HOST_SCREEN_WIDTH) *
                      bytes_per_pixel(pixelformat);
        // Testing top < start first keeps the unsigned subtraction from wrapping; the alignment
        // test lets host_frame_pixel read whole pixels through a typed pointer.
        if (top < start || top - start > kVideoMemoryBytes - span ||
            top % bytes_per_pixel(pixelformat) != 0)
            return SCE_ERROR_ILLEGAL_ARGUMENT;
    }
    display_stride.store(bufferwidth);
    display_format.store(pixelformat);
    display_top.store(topaddr);
    return 0;
}

int sceDisplayWaitVblankStart(void) {
    host_clock_wait_vblank();
    return 0;
}
