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

typedef struct SceKernelSysClock {
    u32 low;
    u32 hi;
} SceKernelSysClock;

// Thread states in SceKernelThreadInfo.status.
#define PSP_THREAD_RUNNING 1
#define PSP_THREAD_READY 2
#define PSP_THREAD_WAITING 4
#define PSP_THREAD_SUSPEND 8
#define PSP_THREAD_STOPPED 16  // dormant: not started yet, or ended
#define PSP_THREAD_KILLED 32
// SceKernelThreadInfo.waitType of a thread waiting on a semaphore (waitId).
#define PSP_WAIT_SEMA 3

// Filled by sceKernelReferThreadStatus; the caller sets size to the size of
// the record first.
typedef struct SceKernelThreadInfo {
    SceSize size;
    char name[32];
    SceUInt attr;
    int status;
    SceKernelThreadEntry entry;
    void *stack;
    int stackSize;
    void *gpReg;
    int initPriority;
    int currentPriority;
    int waitType;
    SceUID waitId;
    int wakeupCount;
    int exitStatus;
    SceKernelSysClock runClocks;
    SceUInt intrPreemptCount;
    SceUInt threadPreemptCount;
    SceUInt releaseCount;
} SceKernelThreadInfo;

// Threads. Priorities: a lower number is more urgent (the host only records them).
SceUID sceKernelCreateThread(const char *name, SceKernelThreadEntry entry, int initPriority,
                             int stackSize, SceUInt attr, SceKernelThreadOptParam *option);
int sceKernelStartThread(SceUID thid, SceSize arglen, void *argp);
int sceKernelExitThread(int status);        // ends the calling thread
int sceKernelExitDeleteThread(int status);  // ends and deletes the calling thread
int sceKernelDeleteThread(SceUID thid);     // forgets a thread that is not running
int sceKernelTerminateDeleteThread(SceUID thid);
SceUID sceKernelGetThreadId(void);
// The state of a thread (0 names the calling thread); an error for a thread
// that does not exist (never made, or deleted).
int sceKernelReferThreadStatus(SceUID thid, SceKernelThreadInfo *info);

int sceKernelDelayThread(SceUInt delay);  // microseconds
int sceKernelSleepThread(void);
int sceKernelSleepThreadCB(void);  // sleeps, running this thread's callbacks when notified

// Yields to the other ready threads of a priority (0: the caller's own).
int sceKernelRotateThreadReadyQueue(int priority);

// Semaphores. A waiter queues in arrival order (PSP_SEMA_ATTR_FIFO) or by
// priority (PSP_SEMA_ATTR_PRIORITY) and takes `signal` units at once.
#define PSP_SEMA_ATTR_FIFO 0
#define PSP_SEMA_ATTR_PRIORITY 0x100

typedef struct SceKernelSemaOptParam {
    SceSize size;
} SceKernelSemaOptParam;

SceUID sceKernelCreateSema(const char *name, SceUInt attr, int initVal, int maxVal,
                           SceKernelSemaOptParam *option);
int sceKernelDeleteSema(SceUID semaid);  // waiters return SCE_ERROR_WAIT_DELETE
int sceKernelSignalSema(SceUID semaid, int signal);
// Waits until the count reaches `signal`, then takes it. timeout: microseconds,
// or null to wait for as long as it takes.
int sceKernelWaitSema(SceUID semaid, int signal, SceUInt *timeout);

// Callbacks and the exit request.
int sceKernelCreateCallback(const char *name, SceKernelCallbackFunction func, void *arg);
int sceKernelRegisterExitCallback(int cbid);

// Ends the program from any thread; never returns.
void sceKernelExitGame(void);

#ifdef __cplusplus
}
#endif
