// Console-sized stacks on the host. A console thread gets the stack it asked
// for and no more, so code that would overflow it there faults here too: the
// thread's frames get the requested bytes (whole pages, at least the C
// library's minimum), and everything below them is made inaccessible.
#pragma once

#include <stddef.h>

#include "host/host_only.h"

// The stack the console's start-up code gives "user_main".
#define HOST_MAIN_THREAD_STACK 0x40000

// The bytes a thread asking for `requested` gets below its first frame. In
// builds instrumented by a sanitizer, whose frames are several times larger,
// the request is scaled first (see SONAVEL_STACK_SCALE).
size_t host_stack_usable(size_t requested);

// What to ask the C library for, so that `usable` bytes lie below the first
// frame with room above for its own per-thread data.
size_t host_stack_reserve(size_t usable);

// The part of a thread's stack made inaccessible by host_stack_guard_below.
struct HostStackGuard {
    void *start = nullptr;
    size_t length = 0;
};

// Called early on a new thread, from the frame the thread's work will run
// below: makes the stack more than `usable` bytes below `frame` inaccessible.
// Nothing is guarded when the stack is too small for that.
HostStackGuard host_stack_guard_below(const void *frame, size_t usable);
// Makes the guarded part usable again; called before the thread ends, since
// the C library may hand its stack to a later thread.
void host_stack_guard_lift(HostStackGuard guard);

// Runs work(argument) to its end on a new thread with the stack a console
// thread asking for `requested` bytes gets, and waits for it. For tools that
// drive the system's code on their own thread (rendering, fuzz replays).
// False when the thread could not be made (work has then not run).
bool host_run_on_console_stack(size_t requested, void (*work)(void *), void *argument);
