// The crash screen's machinery: the exception trap and the register dump.
#include <atomic>

#include "platform/console.h"
#include "sce/display.h"
#include "sce/exception.h"
#include "sce/thread.h"

namespace {

// Set once on the main thread, read by whichever thread faults.
std::atomic<ConsoleCrashHandler> crash_handler_installed{nullptr};

// Runs on the faulting thread with the registers the trap saved.
void console_exception_trap(PspExceptionFrame *frame) {
    ConsoleCrashHandler handler = crash_handler_installed.load();
    if (handler != nullptr) handler(frame);
    console_release_thread_locks();
    sceKernelExitDeleteThread(0);
}

const char *const exception_names[32] = {
    "Interrupt",
    "TLB modification",
    "TLB load/inst fetch",
    "TLB store",
    "Address load/inst fetch",
    "Address store",
    "Bus error (instr)",
    "Bus error (data)",
    "Syscall",
    "Breakpoint",
    "Reserved instruction",
    "Coprocessor unusable",
    "Arithmetic overflow",
    "Unknown 14",
    "Unknown 15",
    "Unknown 16",
    "Unknown 17",
    "Unknown 18",
    "Unknown 19",
    "Unknown 20",
    "Unknown 21",
    "Unknown 22",
    "Unknown 23",
    "Unknown 24",
    "Unknown 25",
    "Unknown 26",
    "Unknown 27",
    "Unknown 28",
    "Unknown 29",
    "Unknown 31",
    nullptr,
    nullptr,
};

const char *const register_labels[32] = {
    "zr", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "t8", "t9", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "k0", "k1", "gp", "sp", "fp", "ra",
};

}  // namespace

void console_install_crash_handler(ConsoleCrashHandler handler) {
    crash_handler_installed.store(handler);
    sceKernelRegisterDefaultExceptionHandler(reinterpret_cast<void *>(console_exception_trap));
}

void console_dump_exception(const PspExceptionFrame *registers) {
    const char *name = exception_names[(registers->cause >> 2) & 31];
    console_lock();
    console_printf("Exception - %s\n", name != nullptr ? name : "(null)");
    console_printf("EPC       - %08X\n", (unsigned)registers->epc);
    console_printf("Cause     - %08X\n", (unsigned)registers->cause);
    console_printf("Status    - %08X\n", (unsigned)registers->status);
    console_printf("BadVAddr  - %08X\n", (unsigned)registers->badvaddr);
    for (int i = 0; i < 32; i += 4) {
        console_printf(
            "%s:%08X %s:%08X %s:%08X %s:%08X\n", register_labels[i], (unsigned)registers->r[i],
            register_labels[i + 1], (unsigned)registers->r[i + 1], register_labels[i + 2],
            (unsigned)registers->r[i + 2], register_labels[i + 3], (unsigned)registers->r[i + 3]);
    }
    console_unlock();
    // The crash screen may call this with the lock held; never wait for the
    // vblank holding it, or a codec printing from the audio thread would stall
    // the clock that the wait depends on.
    int held = console_release_thread_locks();
    sceDisplayWaitVblankStart();
    for (int i = 0; i < held; i++) console_lock();
}
