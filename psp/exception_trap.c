// The crash trap's console side: the system registers a routine that takes
// the saved registers (sce/exception.h); the console calls its default
// exception handler in exception mode, with the registers as they were. This
// registers psp_exception_entry with the console instead and hands the
// registers it saved to the system's routine on the faulting thread.
#include "sce/exception.h"

int __real_sceKernelRegisterDefaultExceptionHandler(void *func);
int __wrap_sceKernelRegisterDefaultExceptionHandler(void *func);
void psp_exception_entry(void);
void psp_exception_run(PspExceptionFrame *frame);

PspExceptionFrame psp_exception_frame;
static PspExceptionTrap system_trap;

int __wrap_sceKernelRegisterDefaultExceptionHandler(void *func) {
    system_trap = (PspExceptionTrap)func;
    return __real_sceKernelRegisterDefaultExceptionHandler((void *)psp_exception_entry);
}

void psp_exception_run(PspExceptionFrame *frame) {
    if (system_trap != 0) system_trap(frame);
}
