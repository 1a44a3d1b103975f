// The program's exit: sceKernelExitGame and every other way the host ends a run.
#include <stdio.h>
#include <unistd.h>

#include <atomic>

#include "host/host_audio.h"
#include "host/host_thread.h"
#include "sce/thread.h"

namespace {

// Set once by the front end at start-up; read by whichever thread ends the run
// (also from signal handlers, hence atomics).
std::atomic<void (*)()> exit_restore{nullptr};
std::atomic<bool> exit_started{false};

}  // namespace

void host_exit_set_restore(void (*restore)()) {
    exit_restore.store(restore);
}

void host_exit_restore_terminal() {
    void (*restore)() = exit_restore.exchange(nullptr);
    if (restore != nullptr) restore();
}

[[noreturn]] void host_exit(int status) {
    if (exit_started.exchange(true)) {
        // Another thread is already ending the process.
        for (;;) pause();
    }
    host_audio_flush();
    host_exit_restore_terminal();
    fflush(nullptr);
    _exit(status);
}

void sceKernelExitGame(void) {
    host_exit(0);
}
