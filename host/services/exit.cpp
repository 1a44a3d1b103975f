// The program's exit: sceKernelExitGame and every other way the host ends a run.
#include <stdio.h>
#include <unistd.h>

#include <atomic>

#include "host/services/host_audio.h"
#include "host/services/host_thread.h"
#include "sce/thread.h"

// The run ends with _exit, which skips the leak check LeakSanitizer would
// otherwise run at exit: builds with it ask for the check themselves.
#if defined(__SANITIZE_ADDRESS__)
#define HOST_EXIT_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define HOST_EXIT_LEAK_CHECK 1
#endif
#endif
#ifdef HOST_EXIT_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Set once by the front end at start-up; read by whichever thread ends the run
// (also from signal handlers, hence atomics).
std::atomic<void (*)()> exit_restore{nullptr};
std::atomic<bool> exit_started{false};

}  // namespace

#ifdef HOST_EXIT_LEAK_CHECK
// The window system's libraries under SDL keep blocks for the process's life
// (the session bus connection): not ours to free.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
// Without the table of suppressions used, which would follow every such run.
extern "C" const char *__lsan_default_options() {
    return "print_suppressions=0";
}
#endif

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
#ifdef HOST_EXIT_LEAK_CHECK
    __lsan_do_leak_check();  // a leak ends the process here with LeakSanitizer's status
#endif
    _exit(status);
}

void sceKernelExitGame(void) {
    host_exit(0);
}
