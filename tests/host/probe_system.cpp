// A small stand-in system for headless runs of the host: it prints through the
// console, plays a known signal on channel 0 (and prints from the audio thread),
// reports button and remote changes, serves the exit request as the shell
// does, leaves on SELECT and faults on CIRCLE.
#include <stdint.h>
#include <stdlib.h>

#include <atomic>

#include "host/run/host_start.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "sce/ctrl.h"
#include "sce/display.h"
#include "sce/thread.h"

namespace {

// Where CIRCLE stores: an unmapped page (volatile, so the store stays a store).
volatile uintptr_t probe_bad_address = 16;

// Written by the channel-0 thread only.
std::atomic<unsigned> probe_blocks{0};

// Block b holds left = b * 64 + (frame % 64), right = its negation.
void probe_fill(void *buffer, unsigned frame_count) {
    unsigned block = probe_blocks.fetch_add(1);
    int16_t *samples = static_cast<int16_t *>(buffer);
    for (unsigned i = 0; i < frame_count; i++) {
        samples[2 * i] = (int16_t)(block * 64 + i % 64);
        samples[2 * i + 1] = (int16_t)-samples[2 * i];
    }
    if (block % 8 == 0) {
        console_lock();
        int x = console_get_x(), y = console_get_y();
        console_set_xy(0, 30);
        console_printf("audio block %u", block);
        console_set_xy(x, y);
        console_unlock();
    }
}

int probe_exit_callback(int, int, void *) {
    sceKernelExitGame();
    return 0;
}

int probe_exit_thread(SceSize, void *) {
    int callback = sceKernelCreateCallback("Exit Callback", probe_exit_callback, nullptr);
    sceKernelRegisterExitCallback(callback);
    sceKernelSleepThreadCB();
    return 0;
}

void probe_crash_screen(PspExceptionFrame *frame) {
    console_set_back_colour(0x00FF0000);
    console_set_xy(0, 17);
    console_printf("\nprobe crashed\n");
    console_dump_exception(frame);
    console_set_back_colour(0);
}

int probe_main(int argc, char **) {
    SceUID exit_thread =
        sceKernelCreateThread("update_thread", probe_exit_thread, 17, 4000, 0, nullptr);
    if (exit_thread >= 0) sceKernelStartThread(exit_thread, 0, nullptr);
    console_install_crash_handler(probe_crash_screen);
    console_init();
    console_clear();
    console_printf("Sonavel probe: argc %d\n", argc);
    sceCtrlSetSamplingCycle(0);
    sceCtrlSetSamplingMode(PSP_CTRL_MODE_DIGITAL);
    if (audio_init() == 0) audio_set_channel_callback(0, probe_fill);

    // A busy system: looks at the controller only this often.
    const char *slow = getenv("SONAVEL_PROBE_SLOW_MS");
    int slow_microseconds = slow != nullptr ? atoi(slow) * 1000 : 0;
    u32 previous_buttons = 0, previous_remote = 0;
    for (int vblank = 1;; vblank++) {
        sceDisplayWaitVblankStart();
        if (slow_microseconds > 0) sceKernelDelayThread((SceUInt)slow_microseconds);
        SceCtrlData pad;
        sceCtrlReadBufferPositive(&pad, 1);
        u32 remote = 0;
        sceHprmPeekCurrentKey(&remote);
        if (pad.Buttons != previous_buttons)
            console_printf("vblank %d buttons %08X\n", vblank, (unsigned)pad.Buttons);
        if (remote != previous_remote)
            console_printf("vblank %d remote %08X\n", vblank, (unsigned)remote);
        previous_buttons = pad.Buttons;
        previous_remote = remote;
        if (pad.Buttons & PSP_CTRL_SELECT) break;
        if (pad.Buttons & PSP_CTRL_CIRCLE) *reinterpret_cast<volatile int *>(probe_bad_address) = 1;
    }
    audio_end();
    console_printf("audio ended\n");
    sceKernelExitGame();
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    return host_main(argc, argv, {probe_main, console_glyph});
}
