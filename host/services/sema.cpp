// Semaphores and the ready-queue yield of the thread manager.
//
// A semaphore's waiters are the kernel's threads whose wait names it, and the
// threads the kernel does not run (a tool's or a test's own), which wait in a
// slot of their own here. A signal grants waiters from the head of the queue
// while the count covers what the head asks for; the head blocks those behind
// it. A wait that the count covers at once, with nobody queued before it,
// neither blocks nor hands the virtual clock's baton on.
#include <sched.h>
#include <string.h>

#include "host/services/kernel.h"
#include "sce/errors.h"
#include "sce/thread.h"

namespace {

constexpr int kSemaCapacity = 64;
constexpr int kForeignWaiterCapacity = 16;

struct HostSema {
    SceUID uid = -1;
    char name[32] = {};
    SceUInt attr = 0;
    int count = 0;
    int max_count = 0;
};

// A waiting thread the kernel does not run.
struct ForeignWaiter {
    bool used = false;
    SceUID sema = -1;
    int count = 0;
    uint64_t order = 0;
    bool done = false;
    int result = 0;
    HostWake wake;
};

// Semaphore state, guarded by the kernel lock.
HostSema semas[kSemaCapacity];
ForeignWaiter foreign_waiters[kForeignWaiterCapacity];
SceUID sema_next_uid = 0x40001;
uint64_t sema_next_order = 0;

HostSema *find_sema_locked(SceUID uid) {
    for (HostSema &sema : semas)
        if (sema.uid >= 0 && sema.uid == uid) return &sema;
    return nullptr;
}

bool waits_on(const HostThread *thread, SceUID uid) {
    return thread != nullptr && thread->wait_kind == HOST_WAIT_SEMA && !thread->wait_done &&
           thread->wait_sema == uid;
}

// The head of a semaphore's queue: the earliest arrival, or with
// PSP_SEMA_ATTR_PRIORITY the most urgent thread (a foreign thread counts as
// the least urgent), earliest first among equals.
struct QueueHead {
    HostThread *thread = nullptr;
    ForeignWaiter *foreign = nullptr;
    int count = 0;
};

QueueHead queue_head_locked(const HostSema &sema) {
    QueueHead head;
    bool by_priority = (sema.attr & PSP_SEMA_ATTR_PRIORITY) != 0;
    int best_priority = 0;
    uint64_t best_order = 0;
    auto better = [&](int priority, uint64_t order) {
        if (head.thread == nullptr && head.foreign == nullptr) return true;
        if (by_priority && priority != best_priority) return priority < best_priority;
        return order < best_order;
    };
    HostThread **table = host_kernel_thread_table_locked();
    for (int i = 0; i < host_kernel_thread_capacity(); i++) {
        HostThread *thread = table[i];
        if (!waits_on(thread, sema.uid) || !better(thread->priority, thread->wait_order)) continue;
        head = {thread, nullptr, thread->wait_count};
        best_priority = thread->priority;
        best_order = thread->wait_order;
    }
    for (ForeignWaiter &waiter : foreign_waiters) {
        if (!waiter.used || waiter.done || waiter.sema != sema.uid) continue;
        if (!better(1 << 30, waiter.order)) continue;
        head = {nullptr, &waiter, waiter.count};
        best_priority = 1 << 30;
        best_order = waiter.order;
    }
    return head;
}

void finish_wait_locked(const QueueHead &head, int result) {
    if (head.thread != nullptr) {
        head.thread->wait_done = true;
        head.thread->wait_result = result;
        host_kernel_wake_locked(head.thread);
    } else {
        head.foreign->done = true;
        head.foreign->result = result;
        head.foreign->wake.notify_all();
    }
}

// Grants the queue from its head while the count covers the head's need.
void grant_waiters_locked(HostSema &sema) {
    for (;;) {
        QueueHead head = queue_head_locked(sema);
        if (head.thread == nullptr && head.foreign == nullptr) break;
        if (head.count > sema.count) break;
        sema.count -= head.count;
        finish_wait_locked(head, 0);
    }
}

int wait_as_kernel_thread(HostThread *self, HostSema &sema, int count, SceUInt *timeout,
                          HostKernelLock &lock) {
    SceUID uid = sema.uid;
    self->wait_kind = HOST_WAIT_SEMA;
    self->wait_sema = uid;
    self->wait_count = count;
    self->wait_order = sema_next_order++;
    self->wait_done = false;
    self->wait_result = 0;
    self->wait_timed = timeout != nullptr;
    if (timeout != nullptr) self->wait_until = host_kernel_deadline_locked(*timeout);
    host_kernel_block(self, lock);
    self->wait_timed = false;
    if (self->wait_done) {
        if (timeout != nullptr) *timeout = host_kernel_microseconds_left_locked(self->wait_until);
        return self->wait_result;
    }
    // Timed out (and out of the queue, the wait being over): those behind
    // may take what is there.
    HostSema *still = find_sema_locked(uid);
    if (still != nullptr) grant_waiters_locked(*still);
    *timeout = 0;
    return SCE_ERROR_WAIT_TIMEOUT;
}

int wait_as_foreign_thread(HostSema &sema, int count, SceUInt *timeout, HostKernelLock &lock) {
    // Outside the kernel there is no virtual time to wait for: a timed wait
    // that would block ends at once there, as the delays do.
    if (timeout != nullptr && host_kernel_virtual()) {
        *timeout = 0;
        return SCE_ERROR_WAIT_TIMEOUT;
    }
    ForeignWaiter *waiter = nullptr;
    for (ForeignWaiter &slot : foreign_waiters)
        if (!slot.used) {
            waiter = &slot;
            break;
        }
    if (waiter == nullptr) return SCE_ERROR_NO_MEMORY;
    SceUID uid = sema.uid;
    waiter->used = true;
    waiter->sema = uid;
    waiter->count = count;
    waiter->order = sema_next_order++;
    waiter->done = false;
    waiter->result = 0;
    uint64_t deadline = timeout != nullptr ? host_kernel_deadline_locked(*timeout) : 0;
    while (!waiter->done) {
        if (timeout == nullptr) {
            waiter->wake.wait(lock);
            continue;
        }
        if (host_kernel_deadline_passed_locked(deadline)) break;
        waiter->wake.wait_until(lock, host_kernel_monotonic_deadline(deadline));
    }
    waiter->used = false;
    if (waiter->done) {
        if (timeout != nullptr) *timeout = host_kernel_microseconds_left_locked(deadline);
        return waiter->result;
    }
    HostSema *still = find_sema_locked(uid);
    if (still != nullptr) grant_waiters_locked(*still);
    *timeout = 0;
    return SCE_ERROR_WAIT_TIMEOUT;
}

bool queue_empty_locked(const HostSema &sema) {
    QueueHead head = queue_head_locked(sema);
    return head.thread == nullptr && head.foreign == nullptr;
}

}  // namespace

SceUID sceKernelCreateSema(const char *name, SceUInt attr, int initVal, int maxVal,
                           SceKernelSemaOptParam *option) {
    (void)option;
    if (name == nullptr) return SCE_ERROR_ILLEGAL_ARGUMENT;
    if ((attr & ~(SceUInt)PSP_SEMA_ATTR_PRIORITY) != 0) return SCE_ERROR_ILLEGAL_ATTRIBUTE;
    if (maxVal <= 0 || initVal < 0 || initVal > maxVal) return SCE_ERROR_ILLEGAL_COUNT;
    HostKernelLock lock(host_kernel_mutex());
    for (HostSema &sema : semas) {
        if (sema.uid >= 0) continue;
        sema = HostSema();
        sema.uid = sema_next_uid++;
        strncpy(sema.name, name, sizeof sema.name - 1);
        sema.attr = attr;
        sema.count = initVal;
        sema.max_count = maxVal;
        return sema.uid;
    }
    return SCE_ERROR_NO_MEMORY;
}

int sceKernelDeleteSema(SceUID semaid) {
    HostKernelLock lock(host_kernel_mutex());
    HostSema *sema = find_sema_locked(semaid);
    if (sema == nullptr) return SCE_ERROR_UNKNOWN_SEMA;
    for (;;) {
        QueueHead head = queue_head_locked(*sema);
        if (head.thread == nullptr && head.foreign == nullptr) break;
        finish_wait_locked(head, SCE_ERROR_WAIT_DELETE);
    }
    *sema = HostSema();
    return 0;
}

int sceKernelSignalSema(SceUID semaid, int signal) {
    HostKernelLock lock(host_kernel_mutex());
    HostSema *sema = find_sema_locked(semaid);
    if (sema == nullptr) return SCE_ERROR_UNKNOWN_SEMA;
    if (signal <= 0) return SCE_ERROR_ILLEGAL_COUNT;
    if (signal > sema->max_count - sema->count) return SCE_ERROR_SEMA_OVERFLOW;
    sema->count += signal;
    grant_waiters_locked(*sema);
    return 0;
}

int sceKernelWaitSema(SceUID semaid, int signal, SceUInt *timeout) {
    HostKernelLock lock(host_kernel_mutex());
    HostSema *sema = find_sema_locked(semaid);
    if (sema == nullptr) return SCE_ERROR_UNKNOWN_SEMA;
    if (signal <= 0 || signal > sema->max_count) return SCE_ERROR_ILLEGAL_COUNT;
    if (sema->count >= signal && queue_empty_locked(*sema)) {
        sema->count -= signal;
        return 0;
    }
    HostThread *self = host_kernel_current();
    if (self != nullptr) return wait_as_kernel_thread(self, *sema, signal, timeout, lock);
    return wait_as_foreign_thread(*sema, signal, timeout, lock);
}

int sceKernelRotateThreadReadyQueue(int priority) {
    (void)priority;
    // The host's threads are the system's, scheduled by Linux: a plain yield.
    // It leaves the virtual clock's baton where it is, as a running thread
    // keeps the processor on the console when nothing else of its priority
    // is ready.
    sched_yield();
    return 0;
}
