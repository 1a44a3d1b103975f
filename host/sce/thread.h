// Thread manager and program exit services.
#pragma once

#include "sce/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*SceKernelThreadEntry)(SceSize args, void *argp);
typedef int (*SceKernelCallbackFunction)(int arg1, int arg2, void *arg);

typedef struct SceKernelThreadOptParam {
    SceSize size;
    SceUID stackMpid;
} SceKernelThreadOptParam;

// Threads. Priorities: a lower number is more urgent (the host only records them).
SceUID sceKernelCreateThread(const char *name, SceKernelThreadEntry entry, int initPriority,
                             int stackSize, SceUInt attr, SceKernelThreadOptParam *option);
int sceKernelStartThread(SceUID thid, SceSize arglen, void *argp);
int sceKernelExitThread(int status);        // ends the calling thread
int sceKernelExitDeleteThread(int status);  // ends and deletes the calling thread
int sceKernelDeleteThread(SceUID thid);     // forgets a thread that is not running
int sceKernelTerminateDeleteThread(SceUID thid);
SceUID sceKernelGetThreadId(void);

int sceKernelDelayThread(SceUInt delay);  // microseconds
int sceKernelDelayThreadCB(SceUInt delay);
int sceKernelSleepThread(void);
int sceKernelSleepThreadCB(void);  // sleeps, running this thread's callbacks when notified

// Callbacks and the exit request.
int sceKernelCreateCallback(const char *name, SceKernelCallbackFunction func, void *arg);
int sceKernelRegisterExitCallback(int cbid);

// Ends the program from any thread; never returns.
void sceKernelExitGame(void);

#ifdef __cplusplus
}
#endif
