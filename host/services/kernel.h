// The host's kernel core, shared by the service files of host/services/: the thread
// records, the one kernel lock, blocking and waking, and the clock.
//
// Real clock: threads run freely as pthreads; waits are timed on the monotonic
// clock. Virtual clock: a deterministic lockstep. Exactly one host thread (the
// baton holder) runs system code at a time; when it blocks, the scheduler hands
// the baton to the most urgent ready thread (lowest priority number, then
// creation order). When no thread is ready the scheduler moves time on: it
// first releases audio outputs already mixed, then mixes the blocks the channels
// deposited (which advances sound time), and only then jumps to the next timed
// wake. Vblank v falls at sound frame ceil(v * 44100 / 59.94); crossing it
// applies the vblank hook (script events). The same inputs therefore always give
// the same interleaving, however slow the machine.
#pragma once

#include <pthread.h>
#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include <mutex>

#include "host/host_only.h"
#include "sce/thread.h"

enum HostWaitKind {
    HOST_WAIT_NONE,
    HOST_WAIT_START,   // a started thread waiting for its first turn
    HOST_WAIT_VBLANK,  // until the vblank count reaches wait_until
    HOST_WAIT_TIME,    // until sound frame wait_until (virtual) or monotonic ns (real)
    HOST_WAIT_SLEEP,   // until woken (wait_done) or, in a CB wait, a callback is notified
    HOST_WAIT_OUTPUT,  // until the audio service sets wait_done
    HOST_WAIT_SEMA,    // until a semaphore grants it (wait_done) or, when timed, wait_until
};

enum HostThreadState { HOST_THREAD_DORMANT, HOST_THREAD_RUNNING };

using HostKernelMutex = std::recursive_timed_mutex;
using HostKernelLock = std::unique_lock<HostKernelMutex>;

// A thread's wake-up: a condition variable on the kernel lock's own pthread
// mutex, timed on the monotonic clock. A wait goes straight to the kernel
// lock, without the inner mutex, shared count and extra clock reads of a
// std::condition_variable_any, which the main thread paid for at every
// vblank. As there, the lock must be held once, not recursively, to wait.
class HostWake {
  public:
    HostWake();
    ~HostWake();
    HostWake(const HostWake &) = delete;
    HostWake &operator=(const HostWake &) = delete;
    void wait(HostKernelLock &lock);
    // Returns by monotonic time deadline_ns at the latest (at once if past).
    void wait_until(HostKernelLock &lock, int64_t deadline_ns);
    void notify_all();

  private:
    pthread_cond_t cond_;
};

struct HostThread {
    SceUID uid = -1;
    char name[32] = {};
    SceKernelThreadEntry entry = nullptr;
    int priority = 0;
    size_t stack_size = 0;
    unsigned order = 0;  // creation sequence; breaks priority ties
    HostThreadState state = HOST_THREAD_DORMANT;
    bool delete_when_ended = false;
    bool terminate_requested = false;
    bool scheduled = false;  // takes part in the virtual lockstep (started, not ended)
    pthread_t pthread{};
    HostWake wake;
    sigjmp_buf exit_jump;
    int exit_status = 0;
    unsigned char *args = nullptr;  // the thread's copy of its start argument
    SceSize arglen = 0;
    // What the thread waits for; guarded by the kernel lock.
    HostWaitKind wait_kind = HOST_WAIT_NONE;
    uint64_t wait_until = 0;
    bool wait_done = false;
    bool wait_callbacks = false;  // the wait runs notified callbacks (the CB variants)
    // A semaphore wait: which one, how much, since when (for the queue's
    // order), whether wait_until bounds it, and what the wait returns.
    SceUID wait_sema = -1;
    int wait_count = 0;
    uint64_t wait_order = 0;
    bool wait_timed = false;
    int wait_result = 0;
};

// The one kernel lock: thread table, scheduler, clock and audio channels.
// Recursive so that the vblank hook may raise the exit request or end the run.
HostKernelMutex &host_kernel_mutex();

// The calling thread's record, or null on a thread the host did not create.
HostThread *host_kernel_current();
void host_kernel_set_current(HostThread *thread);

bool host_kernel_virtual();

// Blocks the calling host thread on the wait its record describes (set the wait
// fields first, under the lock). Returns with the wait over and, on the virtual
// clock, holding the baton. A thread asked to terminate ends inside this call.
void host_kernel_block(HostThread *self, HostKernelLock &lock);
// Tells a waiting thread to look at its wait again.
void host_kernel_wake_locked(HostThread *thread);

// Lockstep membership: a started thread joins, an ending thread leaves (and
// passes the baton on).
void host_kernel_join_locked(HostThread *thread);
void host_kernel_leave_locked(HostThread *thread);
// Gives the baton to the next ready thread when nobody holds it.
void host_kernel_dispatch_locked();

// The slot table itself, for thread.cpp (which creates and deletes records).
HostThread **host_kernel_thread_table_locked();
int host_kernel_thread_capacity();

// Timed waits' deadlines, in wait_until's units (sound frames on the virtual
// clock, nanoseconds since start on the real one).
uint64_t host_kernel_deadline_locked(SceUInt microseconds);
bool host_kernel_deadline_passed_locked(uint64_t deadline);
SceUInt host_kernel_microseconds_left_locked(uint64_t deadline);
// The real clock's deadline as monotonic nanoseconds, for a HostWake.
int64_t host_kernel_monotonic_deadline(uint64_t deadline);

// Clock.
void host_clock_wait_vblank();  // the vblank wait of sceDisplayWaitVblankStart
void host_clock_delay(SceUInt microseconds);
uint64_t host_clock_microseconds();  // time since start, on the active clock
// Runs the callbacks notified to the calling thread (outside the lock).
void host_kernel_run_notified_callbacks(HostThread *self);
bool host_kernel_callbacks_pending_locked(HostThread *thread);

// Ends the calling host thread from anywhere on it (also from a signal handler
// on its alternate stack). Never returns.
[[noreturn]] void host_thread_end_current(int status, bool delete_record);
