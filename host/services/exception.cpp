// The default exception handler: processor faults arrive as signals on the
// faulting thread's alternate stack, become a PspExceptionFrame and go to the
// registered trap; then that thread alone ends.
#include "sce/exception.h"

#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <atomic>
#include <mutex>

#include "host/services/host_exception.h"
#include "host/services/host_thread.h"
#include "host/services/kernel.h"
#include "sce/errors.h"

namespace {

constexpr size_t kSignalStackSize = 256 * 1024;  // the trap prints through the console
const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

// The registered trap: written by whichever thread registers, read by the
// faulting thread inside the signal handler.
std::atomic<PspExceptionTrap> exception_trap{nullptr};
std::once_flag exception_installed;
thread_local bool exception_in_trap = false;  // a fault inside the trap crashes for real

#if defined(__mips__)
// MIPS signal frames carry no cause register: the faulting instruction tells a
// store (major opcodes 0x28-0x2f and 0x38-0x3f) from a load. A fault in a
// branch's delay slot reports the branch, so the next word is tried too.
bool mips_faulted_on_store(const ucontext_t *context) {
    u32 at = (u32)context->uc_mcontext.pc;
    for (u32 offset = 0; offset <= 4; offset += 4) {
        u32 word = 0;
        memcpy(&word, reinterpret_cast<const void *>((uintptr_t)(at + offset)), sizeof word);
        u32 major = word >> 26;
        if (major >= 0x20) return (major & 0x08) != 0;
    }
    return false;
}
#endif

u32 exception_code(int signal_number, const ucontext_t *context) {
    switch (signal_number) {
        case SIGSEGV: {
#if defined(__x86_64__)
            // Page-fault error code: bit 1 set for a write.
            if (context->uc_mcontext.gregs[REG_ERR] & 2) return PSP_EXCCODE_TLBS;
#elif defined(__mips__)
            if (mips_faulted_on_store(context)) return PSP_EXCCODE_TLBS;
#else
            (void)context;
#endif
            return PSP_EXCCODE_TLBL;
        }
        case SIGBUS:
            return PSP_EXCCODE_DBE;
        case SIGILL:
            return PSP_EXCCODE_RI;
        case SIGTRAP:
            return PSP_EXCCODE_BP;
        default:
            return PSP_EXCCODE_OV;
    }
}

// Host registers into the MIPS register block as far as they map: results in
// v0/v1, arguments in a0-a3, temporaries and saved registers in order, and the
// stack and frame pointers.
void fill_registers(PspExceptionFrame *frame, const ucontext_t *context) {
#if defined(__x86_64__)
    const greg_t *g = context->uc_mcontext.gregs;
    frame->epc = (u32)g[REG_RIP];
    const int map[][2] = {{2, REG_RAX},  {3, REG_RDX},  {4, REG_RDI},  {5, REG_RSI},  {6, REG_RDX},
                          {7, REG_RCX},  {8, REG_R8},   {9, REG_R9},   {10, REG_R10}, {11, REG_R11},
                          {18, REG_RBX}, {19, REG_R12}, {20, REG_R13}, {21, REG_R14}, {22, REG_R15},
                          {29, REG_RSP}, {30, REG_RBP}};
    for (const auto &pair : map) frame->r[pair[0]] = (u32)g[pair[1]];
#elif defined(__mips__)
    const mcontext_t &m = context->uc_mcontext;
    frame->epc = (u32)m.pc;
    for (int i = 0; i < 32; i++) frame->r[i] = (u32)m.gregs[i];
    frame->status = m.status;
#elif defined(__aarch64__)
    const mcontext_t &m = context->uc_mcontext;
    frame->epc = (u32)m.pc;
    for (int i = 0; i < 8; i++) frame->r[4 + i] = (u32)m.regs[i];
    frame->r[2] = (u32)m.regs[0];
    frame->r[29] = (u32)m.sp;
    frame->r[30] = (u32)m.regs[29];
    frame->r[31] = (u32)m.regs[30];
#else
    (void)frame;
    (void)context;
#endif
}

void exception_signal(int signal_number, siginfo_t *info, void *raw_context) {
    PspExceptionTrap trap = exception_trap.load();
    if (trap == nullptr || host_kernel_current() == nullptr || exception_in_trap) {
        // No trap, or a thread the host cannot end alone: crash with the signal.
        host_exit_restore_terminal();
        signal(signal_number, SIG_DFL);
        raise(signal_number);
        return;
    }
    const ucontext_t *context = static_cast<const ucontext_t *>(raw_context);
    PspExceptionFrame frame;
    memset(&frame, 0, sizeof frame);
    frame.cause = exception_code(signal_number, context) << 2;
    frame.badvaddr = (u32)(uintptr_t)info->si_addr;
    fill_registers(&frame, context);
    exception_in_trap = true;
    trap(&frame);
    exception_in_trap = false;
    host_thread_end_current(0, true);
}

void install_handlers() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = exception_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal_number : kFaultSignals) sigaction(signal_number, &action, nullptr);
}

}  // namespace

void *host_exception_thread_enter() {
    std::call_once(exception_installed, install_handlers);
    void *memory =
        mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    stack_t stack;
    memset(&stack, 0, sizeof stack);
    stack.ss_sp = memory;
    stack.ss_size = kSignalStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kSignalStackSize);
        return nullptr;
    }
    return memory;
}

void host_exception_thread_leave(void *signal_stack) {
    if (signal_stack == nullptr) return;
    stack_t stack;
    memset(&stack, 0, sizeof stack);
    stack.ss_flags = SS_DISABLE;
    sigaltstack(&stack, nullptr);
    munmap(signal_stack, kSignalStackSize);
}

int sceKernelRegisterDefaultExceptionHandler(void *func) {
    if (func == nullptr) return SCE_ERROR_ILLEGAL_ARGUMENT;
    std::call_once(exception_installed, install_handlers);
    exception_trap.store(reinterpret_cast<PspExceptionTrap>(func));
    return 0;
}
