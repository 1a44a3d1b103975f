// Host side of the thread manager and of the program's exit.
#pragma once

#include "host/host_only.h"
#include "sce/types.h"

// The console's exit request (HOME, Escape, closing the window, script `home`):
// notifies the registered exit callback, which then runs on the thread that
// created it at its next callback-processing wait. With no exit callback
// registered the host ends the program itself.
void host_raise_exit_request();

// Ends the process: flushes the sound capture, restores the terminal, then
// _exit(status). The first caller wins; later callers wait for the end.
[[noreturn]] void host_exit(int status);

// The front end's terminal restore (async-signal-safe), run on every way out.
void host_exit_set_restore(void (*restore)());
void host_exit_restore_terminal();

// True while the thread with this id exists and has not ended.
bool host_thread_running(SceUID thread);
