// Console-sized stacks: the size a thread gets, and the guard below it.
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "host/services/host_thread_stack.h"

// Instrumented builds give a multiple of each request (host/CMakeLists.txt).
#ifndef SONAVEL_STACK_SCALE
#define SONAVEL_STACK_SCALE 1
#endif

namespace {

// Above the first frame the C library keeps the thread's descriptor and its
// static thread-local storage, and the host's own start-up frames; this is
// far more than they take. It costs address space only.
constexpr size_t kHostTopRoom = 256 * 1024;

size_t page_size() {
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? (size_t)size : 4096;
}

size_t round_up(size_t value, size_t unit) {
    return (value + unit - 1) / unit * unit;
}

struct ConsoleStackRun {
    size_t usable;
    void (*work)(void *);
    void *argument;
};

void *console_stack_thread(void *raw) {
    ConsoleStackRun *run = static_cast<ConsoleStackRun *>(raw);
    char frame = 0;
    HostStackGuard guard = host_stack_guard_below(&frame, run->usable);
    run->work(run->argument);
    host_stack_guard_lift(guard);
    return nullptr;
}

}  // namespace

size_t host_stack_usable(size_t requested) {
    size_t scaled = requested * SONAVEL_STACK_SCALE;
    return round_up(std::max(scaled, (size_t)PTHREAD_STACK_MIN), page_size());
}

size_t host_stack_reserve(size_t usable) {
    return usable + kHostTopRoom;
}

HostStackGuard host_stack_guard_below(const void *frame, size_t usable) {
    HostStackGuard guard;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return guard;
    void *base = nullptr;
    size_t size = 0, library_guard = 0;
    bool known = pthread_attr_getstack(&attributes, &base, &size) == 0 &&
                 pthread_attr_getguardsize(&attributes, &library_guard) == 0;
    pthread_attr_destroy(&attributes);
    if (!known) return guard;
    size_t page = page_size();
    // The library's own guard pages lie at the base: start above them.
    uintptr_t low = round_up((uintptr_t)base + library_guard, page);
    uintptr_t top = (uintptr_t)frame;
    if (top < low + usable) return guard;
    uintptr_t end = (top - usable) / page * page;
    if (end <= low || mprotect((void *)low, end - low, PROT_NONE) != 0) return guard;
    guard.start = (void *)low;
    guard.length = end - low;
    return guard;
}

void host_stack_guard_lift(HostStackGuard guard) {
    if (guard.length > 0) mprotect(guard.start, guard.length, PROT_READ | PROT_WRITE);
}

bool host_run_on_console_stack(size_t requested, void (*work)(void *), void *argument) {
    ConsoleStackRun run = {host_stack_usable(requested), work, argument};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, host_stack_reserve(run.usable));
    pthread_t thread;
    bool started = pthread_create(&thread, &attributes, console_stack_thread, &run) == 0;
    pthread_attr_destroy(&attributes);
    if (started) pthread_join(thread, nullptr);
    return started;
}
