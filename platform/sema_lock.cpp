// SemaLock: a binary semaphore of the console's, made by whichever thread
// first needs it.
#include "platform/sema_lock.h"

#include "sce/thread.h"

SceUID SemaLock::sema() {
    SceUID made = sema_.load(std::memory_order_acquire);
    while (made <= 0) {
        SceUID fresh = sceKernelCreateSema(name_, PSP_SEMA_ATTR_FIFO, 1, 1, nullptr);
        if (fresh < 0) {
            // The kernel has no room for one more object: try again shortly,
            // as nothing can hold a lock whose semaphore does not exist yet.
            sceKernelDelayThread(1000);
            made = sema_.load(std::memory_order_acquire);
            continue;
        }
        SceUID expected = 0;
        if (sema_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return fresh;
        // Another thread made one first: use that one.
        sceKernelDeleteSema(fresh);
        made = expected;
    }
    return made;
}

void SemaLock::lock() {
    sceKernelWaitSema(sema(), 1, nullptr);
}

void SemaLock::unlock() {
    sceKernelSignalSema(sema(), 1);
}
