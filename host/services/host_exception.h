// Host side of the default exception handler: the per-thread signal stack.
#pragma once

#include "host/host_only.h"

// Installs the fault handlers (once) and gives the calling thread its own
// alternate signal stack, so that a fault (even a stack overflow) is caught
// on it. Returns the stack for host_exception_thread_leave.
void *host_exception_thread_enter();
void host_exception_thread_leave(void *signal_stack);
