// The default exception handler.
//
// On the console the registered address is a trap routine that saves the
// registers itself. On the host the fault is caught by the host, which fills a
// PspExceptionFrame from the signal context and calls the registered address as
// a PspExceptionTrap on the faulting thread; when the trap returns, the host ends
// that thread alone.
#pragma once

#include "sce/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PspExceptionFrame {
    u32 r[32];  // general registers zr .. ra
    u32 status;
    u32 cause;  // exception code in bits 2 to 6
    u32 epc;
    u32 badvaddr;
} PspExceptionFrame;

typedef void (*PspExceptionTrap)(PspExceptionFrame *frame);

// Exception codes the host reports (bits 2 to 6 of cause).
#define PSP_EXCCODE_TLBL 2  // load or instruction fetch
#define PSP_EXCCODE_TLBS 3  // store
#define PSP_EXCCODE_DBE 7   // bus error (data)
#define PSP_EXCCODE_BP 9    // breakpoint / trap
#define PSP_EXCCODE_RI 10   // reserved instruction
#define PSP_EXCCODE_OV 12   // arithmetic

int sceKernelRegisterDefaultExceptionHandler(void *func);

#ifdef __cplusplus
}
#endif
