// Console services that only the console build calls (the C library's file
// writes and the heap's memory block); the system code's services are in sce/.
#pragma once

#include "sce/types.h"

#ifdef __cplusplus
extern "C" {
#endif

int sceIoWrite(SceUID fd, const void *data, SceSize size);

#define PSP_USER_PARTITION 2
#define PSP_SMEM_LOW 0

SceSize sceKernelMaxFreeMemSize(void);
SceUID sceKernelAllocPartitionMemory(SceUID partition, const char *name, int type, SceSize size,
                                     void *addr);
void *sceKernelGetBlockHeadAddr(SceUID block);
int sceKernelFreePartitionMemory(SceUID block);

#ifdef __cplusplus
}
#endif
