// What the test build adds, all at the console services' edge (linked with
// --wrap, so the system code is the product's):
// - every block the audio service outputs on its channel 0 (the first channel
//   it reserves) is also appended to ms0:/sonavel-blocks.raw, 4096 bytes of
//   signed 16-bit stereo frames per block, so the sound can be compared bit
//   for bit;
// - L, R and START held together in one controller sample fault on purpose
//   (a store to address 0 on the thread reading the buttons), for the crash
//   screen. Where the store does not fault (the emulator lets it pass and has
//   no exception manager), the crash trap is run by hand with the registers
//   such a fault would have saved.
#include <stdint.h>

#include "psp/sce_console.h"
#include "sce/audio.h"
#include "sce/exception.h"
#include "sce/ctrl.h"
#include "sce/io.h"

#define BLOCKS_PATH "ms0:/sonavel-blocks.raw"
#define BLOCK_BYTES (1024 * 2 * 2)
#define FAULT_BUTTONS (PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER | PSP_CTRL_START)

int __real_sceAudioChReserve(int channel, int samplecount, int format);
int __real_sceAudioChRelease(int channel);
int __real_sceAudioOutputPannedBlocking(int channel, int leftvol, int rightvol, void *buffer);
int __real_sceCtrlReadBufferPositive(SceCtrlData *pad_data, int count);
int __wrap_sceAudioChReserve(int channel, int samplecount, int format);
int __wrap_sceAudioChRelease(int channel);
int __wrap_sceAudioOutputPannedBlocking(int channel, int leftvol, int rightvol, void *buffer);
int __wrap_sceCtrlReadBufferPositive(SceCtrlData *pad_data, int count);
void psp_exception_run(PspExceptionFrame *frame);

#define EXCCODE_TLB_STORE 3

// Read at run time, so that the compiler cannot see the store's target is null.
static volatile uintptr_t fault_address = 0;

__attribute__((noinline)) static void fault_on_purpose(void) {
    *(volatile uint32_t *)fault_address = 0;
    static PspExceptionFrame frame;
    frame.cause = EXCCODE_TLB_STORE << 2;
    frame.epc = (uint32_t)(uintptr_t)&fault_on_purpose;
    frame.badvaddr = 0;
    frame.r[29] = (uint32_t)(uintptr_t)__builtin_frame_address(0);
    frame.r[31] = (uint32_t)(uintptr_t)__builtin_return_address(0);
    psp_exception_run(&frame);
}

// Written by the main thread before the audio threads start, then only read.
static int blocks_channel = -1;
static SceUID blocks_file = -1;

int __wrap_sceAudioChReserve(int channel, int samplecount, int format) {
    int reserved = __real_sceAudioChReserve(channel, samplecount, format);
    if (reserved >= 0 && blocks_channel < 0) {
        blocks_channel = reserved;
        blocks_file = sceIoOpen(BLOCKS_PATH, PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0666);
    }
    return reserved;
}

int __wrap_sceAudioChRelease(int channel) {
    if (channel == blocks_channel) {
        if (blocks_file >= 0) sceIoClose(blocks_file);
        blocks_file = -1;
        blocks_channel = -1;
    }
    return __real_sceAudioChRelease(channel);
}

int __wrap_sceAudioOutputPannedBlocking(int channel, int leftvol, int rightvol, void *buffer) {
    if (channel == blocks_channel && blocks_file >= 0) sceIoWrite(blocks_file, buffer, BLOCK_BYTES);
    return __real_sceAudioOutputPannedBlocking(channel, leftvol, rightvol, buffer);
}

int __wrap_sceCtrlReadBufferPositive(SceCtrlData *pad_data, int count) {
    int result = __real_sceCtrlReadBufferPositive(pad_data, count);
    if (result > 0 && (pad_data->Buttons & FAULT_BUTTONS) == FAULT_BUTTONS) fault_on_purpose();
    return result;
}
