// The program's spine: start-up, the exit request, the crash screen and the
// way back to the console's menu.
#include "platform/audio.h"
#include "platform/console.h"
#include "sce/ctrl.h"
#include "sce/thread.h"
#include "shell/codec_registry.h"
#include "shell/shell.h"

#define UPDATE_THREAD_PRIORITY 17
#define UPDATE_THREAD_STACK_SIZE 4000
#define CRASH_BACK_COLOUR 0x00FF0000u  // blue in the frame buffer's A-B-G-R order
#define CRASH_TEXT_COLOUR 0xFFFFFFFFu
#define CRASH_FIRST_ROW 17

// No file state: the exit callback and the crash handler touch nothing the
// other threads write.

// Runs on "update_thread" when the console asks the program to end: the exit
// is immediate, with no codec operation and no audio shutdown.
static int exit_callback(int, int, void *) {
    sceKernelExitGame();
    return 0;
}

static int exit_request_thread(SceSize, void *) {
    int callback = sceKernelCreateCallback("Exit Callback", exit_callback, nullptr);
    sceKernelRegisterExitCallback(callback);
    sceKernelSleepThreadCB();
    return 0;
}

// Runs on the faulting thread. The screen is neither initialised nor cleared:
// the dump lands on what is shown, each row cleared in blue by its newline.
static void crash_handler(PspExceptionFrame *registers) {
    console_lock();
    console_set_back_colour(CRASH_BACK_COLOUR);
    console_set_text_colour(CRASH_TEXT_COLOUR);
    console_set_xy(0, CRASH_FIRST_ROW);
    console_printf("\nI regret to inform you your psp has just crashed\n");
    console_printf("Exception Details:\n");
    console_dump_exception(registers);
    console_set_back_colour(0);
    console_unlock();
}

// The console's start-up code calls this on "user_main" (on the host, the
// process's main thread starts "user_main", which calls it).
extern "C" int system_main(int, char **);
extern "C" int system_main(int, char **) {
    SceUID update_thread =
        sceKernelCreateThread("update_thread", exit_request_thread, UPDATE_THREAD_PRIORITY,
                              UPDATE_THREAD_STACK_SIZE, 0, nullptr);
    if (update_thread >= 0) sceKernelStartThread(update_thread, 0, nullptr);

    console_install_crash_handler(crash_handler);
    sceCtrlSetSamplingCycle(0);
    sceCtrlSetSamplingMode(PSP_CTRL_MODE_DIGITAL);
    fill_codec_registry();
    audio_init();  // without sound the screens still work

    main_loop();

    audio_end();
    sceKernelExitGame();
    sceKernelSleepThread();
    return 0;
}
