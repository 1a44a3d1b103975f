// The program's start: the loader runs _start on a thread of its own; it
// starts "user_main", which runs the C library's set-up and the static
// constructors and calls the shell's entry with the start arguments split
// into strings.
#include <stddef.h>
#include <string.h>

#include "sce/thread.h"

#define MAIN_PRIORITY 32
#define MAIN_STACK_BYTES 0x40000
#define MAX_ARGUMENTS 19

// The shell's entry.
int system_main(int argc, char **argv);

// The C library's set-up (heap, standard streams), when one is linked.
void psp_libc_init(void) __attribute__((weak));

typedef void (*Constructor)(void);
extern Constructor __init_array_start[], __init_array_end[];
extern char __bss_start[], __bss_end[];

static int user_main(SceSize args, void *argp) {
    // The start arguments are strings one after another, each ended by a NUL.
    static char *argv[MAX_ARGUMENTS + 1];
    int argc = 0;
    char *text = (char *)argp;
    SceSize at = 0;
    while (text != NULL && at < args && argc < MAX_ARGUMENTS) {
        argv[argc++] = text + at;
        while (at < args && text[at] != '\0') at++;
        at++;
    }
    argv[argc] = NULL;

    if (psp_libc_init) psp_libc_init();
    for (Constructor *constructor = __init_array_start; constructor < __init_array_end;
         constructor++)
        (*constructor)();
    system_main(argc, argv);
    sceKernelExitGame();
    return 0;
}

int _start(SceSize args, void *argp);
__attribute__((section(".text.start"))) int _start(SceSize args, void *argp) {
    for (char *p = __bss_start; p < __bss_end; p++) *p = 0;
    SceUID thread =
        sceKernelCreateThread("user_main", user_main, MAIN_PRIORITY, MAIN_STACK_BYTES, 0, NULL);
    if (thread >= 0) sceKernelStartThread(thread, args, argp);
    return sceKernelExitDeleteThread(0);
}
