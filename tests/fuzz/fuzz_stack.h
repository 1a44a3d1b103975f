// Runs a piece of a fuzz target on the stack the console gives the thread
// that runs it in the player: the codec's calls on "user_main", its fill
// callback on "audiot0". A codec that would overflow its stack on the console
// then faults here too.
#pragma once

#include <stddef.h>

#include "host/services/host_thread_stack.h"

template <typename Work>
void fuzz_on_console_stack(size_t bytes, Work work) {
    auto run = [](void *argument) { (*static_cast<Work *>(argument))(); };
    if (!host_run_on_console_stack(bytes, run, &work)) work();
}
