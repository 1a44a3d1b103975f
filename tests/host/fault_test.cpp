// Real processor faults on a host thread reach the registered trap with the
// right exception code; the faulting thread ends alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "host/services/host_thread.h"
#include "host/services/host_thread_stack.h"
#include "sce/errors.h"
#include "sce/exception.h"
#include "sce/thread.h"

namespace {

// Written by the trap on the faulting thread, read by the test.
std::atomic<int> trap_code{-1};
std::atomic<uint32_t> trap_address{0};
std::atomic<SceUID> trap_thread{-1};
std::atomic<bool> after_fault{false};
std::atomic<unsigned> ticks{0};
std::atomic<bool> stop_ticking{false};

volatile uintptr_t unmapped_address = 16;
volatile int *bus_page = nullptr;

void record_trap(PspExceptionFrame *frame) {
    trap_code.store((int)((frame->cause >> 2) & 31));
    trap_address.store(frame->badvaddr);
    trap_thread.store(sceKernelGetThreadId());
}

void store_fault() {
    *reinterpret_cast<volatile int *>(unmapped_address) = 1;
}
void load_fault() {
    (void)*reinterpret_cast<volatile int *>(unmapped_address);
}
void illegal_instruction() {
#if defined(__mips__)
    // A trap instruction there (what __builtin_trap gives) is not illegal;
    // major opcode 0x3b is reserved on MIPS32.
    asm volatile(".word 0xec000000");
#else
    __builtin_trap();
#endif
}
void bus_fault() {
    (void)*bus_page;
}
#if defined(__x86_64__)
void breakpoint() {
    asm volatile("int3");
}
void divide_by_zero() {
    asm volatile("xor %%edx, %%edx\n\txor %%ecx, %%ecx\n\tmov $1, %%eax\n\tidiv %%ecx" ::
                     : "eax", "ecx", "edx", "cc");
}
#endif

int faulting_thread(SceSize, void *argp) {
    void (*fault)() = nullptr;
    memcpy(&fault, argp, sizeof fault);
    fault();
    after_fault.store(true);
    return 0;
}

int ticking_thread(SceSize, void *) {
    while (!stop_ticking.load()) {
        ticks.fetch_add(1);
        sceKernelDelayThread(500);
    }
    return 0;
}

bool wait_until(const std::function<bool()> &done) {
    for (int i = 0; i < 4000 && !done(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

TEST(Faults, EachFaultReachesTheTrapWithItsCodeAndEndsOnlyThatThread) {
    // A page of a file with no bytes behind it: touching it is a bus error.
    char path[] = "/tmp/sonavel-bus-XXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    bus_page = static_cast<volatile int *>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file, 0));
    ASSERT_NE((void *)bus_page, MAP_FAILED);

    struct Case {
        const char *name;
        void (*fault)();
        int code;
    };
    const Case cases[] = {
        {"store", store_fault, PSP_EXCCODE_TLBS},
        {"load", load_fault, PSP_EXCCODE_TLBL},
        {"illegal instruction", illegal_instruction, PSP_EXCCODE_RI},
        {"bus error", bus_fault, PSP_EXCCODE_DBE},
#if defined(__x86_64__)
        {"breakpoint", breakpoint, PSP_EXCCODE_BP},
        {"divide by zero", divide_by_zero, PSP_EXCCODE_OV},
#endif
    };
    ASSERT_EQ(sceKernelRegisterDefaultExceptionHandler(reinterpret_cast<void *>(record_trap)), 0);
    SceUID ticker = sceKernelCreateThread("ticker", ticking_thread, 40, 0x4000, 0, nullptr);
    ASSERT_EQ(sceKernelStartThread(ticker, 0, nullptr), 0);

    for (const Case &c : cases) {
        trap_code.store(-1);
        SceUID thread = sceKernelCreateThread(c.name, faulting_thread, 30, 0x4000, 0, nullptr);
        ASSERT_GE(thread, 0);
        void (*fault)() = c.fault;
        ASSERT_EQ(sceKernelStartThread(thread, sizeof fault, &fault), 0);
        ASSERT_TRUE(wait_until([&] { return !host_thread_running(thread); })) << c.name;
        EXPECT_EQ(trap_code.load(), c.code) << c.name;
        EXPECT_EQ(trap_thread.load(), thread) << c.name;
        EXPECT_FALSE(after_fault.load()) << c.name;
        // Ended and deleted by the host once the trap returned.
        EXPECT_EQ(sceKernelDeleteThread(thread), SCE_ERROR_UNKNOWN_THREAD) << c.name;
        if (c.fault == store_fault || c.fault == load_fault) {
            EXPECT_EQ(trap_address.load(), 16u) << c.name;
        }
        unsigned before = ticks.load();
        EXPECT_TRUE(wait_until([&] { return ticks.load() > before + 2; })) << c.name;
    }
    stop_ticking.store(true);
    EXPECT_TRUE(wait_until([&] { return !host_thread_running(ticker); }));
    munmap((void *)bus_page, 4096);
    close(file);
    unlink(path);
}

// Takes `bytes` of stack in 1 KB frames. The frames stay on the thread's own
// stack (AddressSanitizer would move them aside).
__attribute__((noinline, no_sanitize("address"))) int use_stack(size_t bytes) {
    volatile char chunk[1024];
    chunk[0] = (char)bytes;
    if (bytes <= sizeof chunk) return chunk[0];
    return use_stack(bytes - sizeof chunk) + chunk[0];
}

std::atomic<bool> stack_used{false};

int stack_using_thread(SceSize, void *argp) {
    size_t bytes = 0;
    memcpy(&bytes, argp, sizeof bytes);
    use_stack(bytes);
    stack_used.store(true);
    return 0;
}

// A thread gets the stack it asked for and no more: what fits runs, one
// frame past it faults at the guard below and reaches the trap.
TEST(Faults, AThreadGetsTheStackItAskedForAndFaultsJustPastIt) {
    ASSERT_EQ(sceKernelRegisterDefaultExceptionHandler(reinterpret_cast<void *>(record_trap)), 0);
    const int asked = 64 * 1024;
    size_t usable = host_stack_usable(asked);
    EXPECT_GE(usable, (size_t)asked);
    struct Case {
        const char *name;
        size_t bytes;
        bool fits;
    };
    const Case cases[] = {
        {"well within", usable / 2, true},
        {"up to the last pages", usable - 12 * 1024, true},
        {"past the end", usable + 8 * 1024, false},
    };
    for (const Case &c : cases) {
        trap_code.store(-1);
        stack_used.store(false);
        SceUID thread = sceKernelCreateThread(c.name, stack_using_thread, 30, asked, 0, nullptr);
        ASSERT_GE(thread, 0);
        size_t bytes = c.bytes;
        ASSERT_EQ(sceKernelStartThread(thread, sizeof bytes, &bytes), 0);
        ASSERT_TRUE(wait_until([&] { return !host_thread_running(thread); })) << c.name;
        EXPECT_EQ(stack_used.load(), c.fits) << c.name;
        EXPECT_EQ(trap_code.load() >= 0, !c.fits) << c.name;
        if (c.fits) sceKernelDeleteThread(thread);
    }
}

TEST(Faults, RegisteringNoTrapIsRefused) {
    EXPECT_EQ(sceKernelRegisterDefaultExceptionHandler(nullptr), SCE_ERROR_ILLEGAL_ARGUMENT);
}

}  // namespace
