// Thread manager: console threads as pthreads, callbacks and the exit request.
#include "sce/thread.h"

#include <pthread.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "host/services/host_audio.h"
#include "host/services/host_exception.h"
#include "host/services/host_thread.h"
#include "host/services/host_thread_stack.h"
#include "host/services/kernel.h"
#include "sce/errors.h"

namespace {

constexpr int kCallbackCapacity = 16;
constexpr int kLowestPriority = 127;
constexpr int kSmallestStack = 512;
constexpr SceSize kLargestArgument = 64 * 1024;

struct HostCallback {
    SceUID uid = -1;
    char name[32] = {};
    SceKernelCallbackFunction function = nullptr;
    void *argument = nullptr;
    HostThread *owner = nullptr;
    int notify_count = 0;
};

// Thread-manager state, guarded by the kernel lock (any thread writes it).
HostCallback thread_callbacks[kCallbackCapacity];
SceUID thread_exit_callback = -1;
SceUID thread_next_uid = 0x1000;
unsigned thread_next_order = 0;

// How the calling thread asked to end (host_thread_end_current), for its
// trampoline to store once it holds the kernel lock.
thread_local int thread_end_status = 0;
thread_local bool thread_end_deletes = false;

void copy_name(char (&to)[32], const char *from) {
    strncpy(to, from, sizeof to - 1);
    to[sizeof to - 1] = '\0';
}

HostThread *find_thread_locked(SceUID uid) {
    HostThread **table = host_kernel_thread_table_locked();
    for (int i = 0; i < host_kernel_thread_capacity(); i++)
        if (table[i] != nullptr && table[i]->uid == uid) return table[i];
    return nullptr;
}

void forget_thread_locked(HostThread *thread) {
    HostThread **table = host_kernel_thread_table_locked();
    for (int i = 0; i < host_kernel_thread_capacity(); i++)
        if (table[i] == thread) table[i] = nullptr;
    for (HostCallback &callback : thread_callbacks)
        if (callback.owner == thread) callback = HostCallback();
    delete[] thread->args;
    delete thread;
}

HostCallback *find_callback_locked(SceUID uid) {
    for (HostCallback &callback : thread_callbacks)
        if (callback.uid >= 0 && callback.uid == uid) return &callback;
    return nullptr;
}

void *thread_trampoline(void *argument) {
    HostThread *self = static_cast<HostThread *>(argument);
    // The thread's frames, from here down, get the stack it asked for; a
    // deeper call meets the guard at once, on the signal stack's crash path.
    char frame = 0;
    HostStackGuard guard = host_stack_guard_below(&frame, host_stack_usable(self->stack_size));
    host_kernel_set_current(self);
    // The console's name, so that top -H and the cost benchmark can tell the
    // threads apart (Linux keeps 15 characters).
    char short_name[16] = {};
    memcpy(short_name, self->name, sizeof short_name - 1);
    pthread_setname_np(pthread_self(), short_name);
    void *signal_stack = host_exception_thread_enter();
    // volatile: these live across the sigsetjmp below.
    volatile int status = 0;
    volatile bool delete_record = false;
    if (sigsetjmp(self->exit_jump, 1) == 0) {
        {
            HostKernelLock lock(host_kernel_mutex());
            self->wait_kind = HOST_WAIT_START;
            host_kernel_block(self, lock);
        }
        status = self->entry(self->arglen, self->args);
    } else {
        // Ended by sceKernelExitThread and friends, or by the crash trap.
        status = thread_end_status;
        delete_record = thread_end_deletes;
    }
    host_exception_thread_leave(signal_stack);
    host_stack_guard_lift(guard);
    HostKernelLock lock(host_kernel_mutex());
    self->exit_status = status;
    delete_record = delete_record || self->delete_when_ended;
    self->state = HOST_THREAD_DORMANT;
    self->terminate_requested = false;
    host_audio_thread_gone_locked(self);
    host_kernel_leave_locked(self);
    if (delete_record) forget_thread_locked(self);
    host_kernel_set_current(nullptr);
    return nullptr;
}

}  // namespace

[[noreturn]] void host_thread_end_current(int status, bool delete_record) {
    HostThread *self = host_kernel_current();
    // Not into the record: other threads read it under the kernel lock, which
    // this may run without (the crash trap); the trampoline stores them.
    thread_end_status = status;
    thread_end_deletes = delete_record;
    siglongjmp(self->exit_jump, 1);
}

bool host_kernel_callbacks_pending_locked(HostThread *thread) {
    for (HostCallback &callback : thread_callbacks)
        if (callback.owner == thread && callback.notify_count > 0) return true;
    return false;
}

void host_kernel_run_notified_callbacks(HostThread *self) {
    for (int i = 0; i < kCallbackCapacity; i++) {
        SceKernelCallbackFunction function = nullptr;
        void *argument = nullptr;
        int count = 0;
        {
            HostKernelLock lock(host_kernel_mutex());
            HostCallback &callback = thread_callbacks[i];
            if (callback.owner != self || callback.notify_count == 0) continue;
            function = callback.function;
            argument = callback.argument;
            count = callback.notify_count;
            callback.notify_count = 0;
        }
        function(count, 0, argument);
    }
}

bool host_thread_running(SceUID uid) {
    HostKernelLock lock(host_kernel_mutex());
    HostThread *thread = find_thread_locked(uid);
    return thread != nullptr && thread->state == HOST_THREAD_RUNNING;
}

void host_raise_exit_request() {
    HostKernelLock lock(host_kernel_mutex());
    HostCallback *callback = find_callback_locked(thread_exit_callback);
    if (callback == nullptr) {
        lock.unlock();
        host_exit(0);
    }
    callback->notify_count++;
    host_kernel_wake_locked(callback->owner);
}

SceUID sceKernelCreateThread(const char *name, SceKernelThreadEntry entry, int initPriority,
                             int stackSize, SceUInt attr, SceKernelThreadOptParam *option) {
    (void)attr;
    (void)option;
    if (name == nullptr || entry == nullptr) return SCE_ERROR_ILLEGAL_ARGUMENT;
    if (initPriority < 1 || initPriority > kLowestPriority) return SCE_ERROR_ILLEGAL_ARGUMENT;
    if (stackSize < kSmallestStack) return SCE_ERROR_ILLEGAL_ARGUMENT;
    HostKernelLock lock(host_kernel_mutex());
    HostThread **table = host_kernel_thread_table_locked();
    int slot = -1;
    for (int i = 0; i < host_kernel_thread_capacity() && slot < 0; i++)
        if (table[i] == nullptr) slot = i;
    if (slot < 0) return SCE_ERROR_NO_MEMORY;
    HostThread *thread = new HostThread;
    thread->uid = thread_next_uid++;
    copy_name(thread->name, name);
    thread->entry = entry;
    thread->priority = initPriority;
    thread->stack_size = (size_t)stackSize;
    thread->order = thread_next_order++;
    table[slot] = thread;
    return thread->uid;
}

int sceKernelStartThread(SceUID thid, SceSize arglen, void *argp) {
    if (arglen > kLargestArgument || (arglen > 0 && argp == nullptr))
        return SCE_ERROR_ILLEGAL_ARGUMENT;
    HostKernelLock lock(host_kernel_mutex());
    HostThread *thread = find_thread_locked(thid);
    if (thread == nullptr) return SCE_ERROR_UNKNOWN_THREAD;
    if (thread->state != HOST_THREAD_DORMANT) return SCE_ERROR_THREAD_NOT_DORMANT;
    // The entry sees its own copy of the argument block, as on the console.
    delete[] thread->args;
    thread->args = nullptr;
    if (arglen > 0) {
        thread->args = new unsigned char[arglen];
        memcpy(thread->args, argp, arglen);
    }
    thread->arglen = arglen;
    thread->delete_when_ended = false;
    thread->terminate_requested = false;
    thread->wait_kind = HOST_WAIT_START;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes,
                              host_stack_reserve(host_stack_usable(thread->stack_size)));
    int failed = pthread_create(&thread->pthread, &attributes, thread_trampoline, thread);
    pthread_attr_destroy(&attributes);
    if (failed != 0) return SCE_ERROR_NO_MEMORY;
    thread->state = HOST_THREAD_RUNNING;
    host_kernel_join_locked(thread);
    return 0;
}

int sceKernelExitThread(int status) {
    if (host_kernel_current() == nullptr) return SCE_ERROR_UNKNOWN_THREAD;
    host_thread_end_current(status, false);
}

int sceKernelExitDeleteThread(int status) {
    if (host_kernel_current() == nullptr) return SCE_ERROR_UNKNOWN_THREAD;
    host_thread_end_current(status, true);
}

int sceKernelDeleteThread(SceUID thid) {
    HostKernelLock lock(host_kernel_mutex());
    HostThread *thread = find_thread_locked(thid);
    if (thread == nullptr) return SCE_ERROR_UNKNOWN_THREAD;
    if (thread->state != HOST_THREAD_DORMANT) return SCE_ERROR_THREAD_NOT_DORMANT;
    forget_thread_locked(thread);
    return 0;
}

int sceKernelTerminateDeleteThread(SceUID thid) {
    HostKernelLock lock(host_kernel_mutex());
    HostThread *thread = find_thread_locked(thid);
    if (thread == nullptr) return SCE_ERROR_UNKNOWN_THREAD;
    if (thread == host_kernel_current()) {
        lock.unlock();
        host_thread_end_current(0, true);
    }
    if (thread->state == HOST_THREAD_DORMANT) {
        forget_thread_locked(thread);
        return 0;
    }
    // A pthread cannot be stopped from outside: the thread ends itself at its
    // next blocking service call (at once if it waits in one now).
    thread->terminate_requested = true;
    thread->delete_when_ended = true;
    host_kernel_wake_locked(thread);
    return 0;
}

// A thread the kernel does not run (a tool's or a test's own) gets an id of
// its own too, from a range no kernel object uses, so that what the system
// keys on the calling thread (the console lock's holder) tells such threads
// apart. No service takes it as a thread's.
SceUID sceKernelGetThreadId(void) {
    HostThread *self = host_kernel_current();
    if (self != nullptr) return self->uid;
    static std::atomic<SceUID> next_foreign_id{0x7F000000};
    thread_local SceUID foreign_id = 0;
    if (foreign_id == 0) foreign_id = next_foreign_id.fetch_add(1);
    return foreign_id;
}

int sceKernelReferThreadStatus(SceUID thid, SceKernelThreadInfo *info) {
    if (info == nullptr || info->size < sizeof info->size) return SCE_ERROR_ILLEGAL_ARGUMENT;
    HostKernelLock lock(host_kernel_mutex());
    HostThread *self = host_kernel_current();
    HostThread *thread = thid == 0 ? self : find_thread_locked(thid);
    if (thread == nullptr) return SCE_ERROR_UNKNOWN_THREAD;
    SceKernelThreadInfo record;
    memset(&record, 0, sizeof record);
    record.size = sizeof record;
    memcpy(record.name, thread->name, sizeof record.name);
    record.status = PSP_THREAD_STOPPED;
    if (thread->state == HOST_THREAD_RUNNING) {
        if (thread == self)
            record.status = PSP_THREAD_RUNNING;
        else
            record.status =
                thread->wait_kind == HOST_WAIT_NONE ? PSP_THREAD_READY : PSP_THREAD_WAITING;
        if (thread->wait_kind == HOST_WAIT_SEMA) {
            record.waitType = PSP_WAIT_SEMA;
            record.waitId = thread->wait_sema;
        }
    }
    record.entry = thread->entry;
    record.stackSize = (int)thread->stack_size;
    record.initPriority = thread->priority;
    record.currentPriority = thread->priority;
    record.exitStatus = thread->exit_status;
    // Only as much as the caller's record holds; its size field stays its own.
    SceSize size = info->size;
    memcpy(info, &record, std::min<SceSize>(size, sizeof record));
    info->size = size;
    return 0;
}

int sceKernelDelayThread(SceUInt delay) {
    host_clock_delay(delay);
    return 0;
}

namespace {

int sleep_thread(bool run_callbacks) {
    HostThread *self = host_kernel_current();
    if (self == nullptr) return SCE_ERROR_UNKNOWN_THREAD;
    HostKernelLock lock(host_kernel_mutex());
    // Nothing wakes a sleeping thread but its callbacks (and termination).
    for (;;) {
        self->wait_kind = HOST_WAIT_SLEEP;
        self->wait_done = false;
        self->wait_callbacks = run_callbacks;
        host_kernel_block(self, lock);
        if (!host_kernel_callbacks_pending_locked(self)) continue;
        lock.unlock();
        host_kernel_run_notified_callbacks(self);
        lock.lock();
    }
}

}  // namespace

int sceKernelSleepThread(void) {
    return sleep_thread(false);
}

int sceKernelSleepThreadCB(void) {
    return sleep_thread(true);
}

int sceKernelCreateCallback(const char *name, SceKernelCallbackFunction func, void *arg) {
    if (name == nullptr || func == nullptr) return SCE_ERROR_ILLEGAL_ARGUMENT;
    HostThread *self = host_kernel_current();
    if (self == nullptr) return SCE_ERROR_UNKNOWN_THREAD;
    HostKernelLock lock(host_kernel_mutex());
    for (HostCallback &callback : thread_callbacks) {
        if (callback.uid >= 0) continue;
        callback.uid = thread_next_uid++;
        copy_name(callback.name, name);
        callback.function = func;
        callback.argument = arg;
        callback.owner = self;
        callback.notify_count = 0;
        return callback.uid;
    }
    return SCE_ERROR_NO_MEMORY;
}

int sceKernelRegisterExitCallback(int cbid) {
    HostKernelLock lock(host_kernel_mutex());
    if (find_callback_locked(cbid) == nullptr) return SCE_ERROR_ILLEGAL_ARGUMENT;
    thread_exit_callback = cbid;
    return 0;
}
