// The host's kernel core: thread table, kernel lock, blocking, the virtual
// lockstep scheduler and both clocks.
#include "host/services/kernel.h"

#include <time.h>

#include <atomic>

#include "host/services/host_audio.h"
#include "host/services/host_clock.h"
#include "host/services/host_thread.h"

namespace {

constexpr int kThreadCapacity = 64;
// Vblanks come 59.94 times a second: 5994 per 100 s.
constexpr uint64_t kVblanksPer100s = 5994;
constexpr uint64_t kSoundRate = HOST_AUDIO_RATE;

// Kernel state. Everything below is guarded by kernel_mutex and written by
// whichever thread holds it; the clock mode and the hook are set once by the
// host's main thread before any host thread starts.
HostKernelMutex kernel_mutex;
HostThread *kernel_threads[kThreadCapacity];  // thread.cpp fills the slots
HostThread *kernel_baton = nullptr;           // virtual clock: who runs system code
bool kernel_dispatching = false;
uint64_t clock_sound_frames = 0;  // virtual sound time
uint64_t clock_vblanks = 0;       // virtual: vblanks crossed; real: vblanks the main wait reached
int64_t clock_max_vblanks = -1;
SceUID clock_main_thread = -1;
HostClockMode clock_mode = HOST_CLOCK_REAL;
HostVblankHook clock_hook = {nullptr, nullptr};
std::atomic<int64_t> clock_start_ns{-1};

thread_local HostThread *kernel_current = nullptr;

int64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

int64_t elapsed_ns() {
    int64_t start = clock_start_ns.load();
    int64_t now = monotonic_ns();
    if (start < 0) {
        int64_t expected = -1;
        clock_start_ns.compare_exchange_strong(expected, now);
        start = clock_start_ns.load();
    }
    return now - start;
}

// The first sound frame at or after vblank v.
uint64_t sound_frame_of_vblank(uint64_t vblank) {
    return (vblank * kSoundRate * 100 + kVblanksPer100s - 1) / kVblanksPer100s;
}

int64_t ns_of_vblank(uint64_t vblank) {
    return (int64_t)(vblank * 100000000000ull / kVblanksPer100s);
}

bool is_main_thread(const HostThread *thread) {
    return thread != nullptr && thread->uid == clock_main_thread;
}

bool wait_satisfied_locked(HostThread *thread) {
    if (thread->terminate_requested) return true;
    switch (thread->wait_kind) {
        case HOST_WAIT_START:
            return true;
        case HOST_WAIT_VBLANK:
            return clock_vblanks >= thread->wait_until;
        case HOST_WAIT_TIME:
            if (clock_mode == HOST_CLOCK_VIRTUAL) return clock_sound_frames >= thread->wait_until;
            return (uint64_t)elapsed_ns() >= thread->wait_until;
        case HOST_WAIT_SLEEP:
            return thread->wait_done ||
                   (thread->wait_callbacks && host_kernel_callbacks_pending_locked(thread));
        case HOST_WAIT_OUTPUT:
            return thread->wait_done;
        case HOST_WAIT_SEMA:
            return thread->wait_done ||
                   (thread->wait_timed && host_kernel_deadline_passed_locked(thread->wait_until));
        case HOST_WAIT_NONE:
            break;
    }
    return false;
}

// The most urgent ready thread: lowest priority number, then creation order.
HostThread *pick_ready_locked() {
    HostThread *best = nullptr;
    for (HostThread *thread : kernel_threads) {
        if (thread == nullptr || !thread->scheduled || !wait_satisfied_locked(thread)) continue;
        if (best == nullptr || thread->priority < best->priority ||
            (thread->priority == best->priority && thread->order < best->order))
            best = thread;
    }
    return best;
}

void end_run_if_limit_locked() {
    if (clock_max_vblanks >= 0 && (int64_t)clock_vblanks >= clock_max_vblanks) host_exit(0);
}

void reach_vblank_locked(uint64_t vblank) {
    clock_vblanks = vblank;
    if (clock_hook.at_vblank != nullptr) clock_hook.at_vblank(vblank);
    end_run_if_limit_locked();
}

// How far the vblank count may go: while the main thread waits for vblanks,
// up to the one it waits for, so that each of its waits passes exactly one
// vblank (a block is longer than a vblank and may cross two). When it waits on
// nothing timed (gone, or asleep for good) the count follows sound time.
uint64_t vblank_limit_locked() {
    for (HostThread *thread : kernel_threads)
        if (thread != nullptr && thread->scheduled && is_main_thread(thread) &&
            thread->wait_kind == HOST_WAIT_VBLANK)
            return thread->wait_until;
    return UINT64_MAX;
}

// Announces every vblank that sound time has reached, as far as allowed.
void cross_vblanks_locked() {
    uint64_t limit = vblank_limit_locked();
    while (clock_vblanks < limit && clock_sound_frames >= sound_frame_of_vblank(clock_vblanks + 1))
        reach_vblank_locked(clock_vblanks + 1);
}

void advance_sound_locked(uint64_t frames) {
    if (frames > clock_sound_frames) clock_sound_frames = frames;
    cross_vblanks_locked();
}

// The earliest sound frame at which a waiting thread wakes, if any waits on time.
bool next_timed_wake_locked(uint64_t *frame) {
    bool found = false;
    for (HostThread *thread : kernel_threads) {
        if (thread == nullptr || !thread->scheduled) continue;
        uint64_t wake;
        if (thread->wait_kind == HOST_WAIT_VBLANK)
            wake = sound_frame_of_vblank(thread->wait_until);
        else if (thread->wait_kind == HOST_WAIT_TIME ||
                 (thread->wait_kind == HOST_WAIT_SEMA && thread->wait_timed))
            wake = thread->wait_until;
        else
            continue;
        if (!found || wake < *frame) *frame = wake;
        found = true;
    }
    return found;
}

bool any_thread_scheduled_locked() {
    for (HostThread *thread : kernel_threads)
        if (thread != nullptr && thread->scheduled) return true;
    return false;
}

}  // namespace

HostWake::HostWake() {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&cond_, &attributes);
    pthread_condattr_destroy(&attributes);
}

HostWake::~HostWake() {
    pthread_cond_destroy(&cond_);
}

void HostWake::wait(HostKernelLock &lock) {
    pthread_cond_wait(&cond_, lock.mutex()->native_handle());
}

void HostWake::wait_until(HostKernelLock &lock, int64_t deadline_ns) {
    timespec deadline = {(time_t)(deadline_ns / 1000000000), (long)(deadline_ns % 1000000000)};
    pthread_cond_timedwait(&cond_, lock.mutex()->native_handle(), &deadline);
}

void HostWake::notify_all() {
    pthread_cond_broadcast(&cond_);
}

HostKernelMutex &host_kernel_mutex() {
    return kernel_mutex;
}

HostThread *host_kernel_current() {
    return kernel_current;
}

void host_kernel_set_current(HostThread *thread) {
    kernel_current = thread;
}

bool host_kernel_virtual() {
    return clock_mode == HOST_CLOCK_VIRTUAL;
}

int host_kernel_thread_capacity() {
    return kThreadCapacity;
}

HostThread **host_kernel_thread_table_locked() {
    return kernel_threads;
}

void host_kernel_dispatch_locked() {
    if (clock_mode != HOST_CLOCK_VIRTUAL || kernel_baton != nullptr || kernel_dispatching) return;
    kernel_dispatching = true;  // the vblank hook may wake threads; they are picked below
    for (;;) {
        cross_vblanks_locked();
        HostThread *next = pick_ready_locked();
        if (next != nullptr) {
            kernel_baton = next;
            next->wake.notify_all();
            break;
        }
        if (!any_thread_scheduled_locked()) break;
        // Nobody is ready: sound runs first, then time jumps to the next wake.
        if (host_audio_release_mixed_locked()) continue;
        uint64_t mixed = host_audio_mix_round_locked();
        if (mixed > 0) {
            advance_sound_locked(clock_sound_frames + mixed);
            continue;
        }
        uint64_t wake = 0;
        if (!next_timed_wake_locked(&wake)) {
            // Nothing waits on time (the main thread is gone or sleeps for good):
            // vblanks still pass while the script or the vblank limit wants them.
            bool wanted = clock_max_vblanks >= 0 || (clock_hook.has_future_events != nullptr &&
                                                     clock_hook.has_future_events(clock_vblanks));
            if (!wanted) break;
            wake = sound_frame_of_vblank(clock_vblanks + 1);
        }
        advance_sound_locked(wake);
    }
    kernel_dispatching = false;
}

void host_kernel_block(HostThread *self, HostKernelLock &lock) {
    if (clock_mode == HOST_CLOCK_VIRTUAL) {
        if (kernel_baton == self) kernel_baton = nullptr;
        host_kernel_dispatch_locked();
        while (kernel_baton != self) self->wake.wait(lock);
    } else {
        // A timed wait's deadline is absolute: a wake-up before it (a
        // termination, a spurious one) waits out the rest, reading the clock
        // once a round.
        while (!wait_satisfied_locked(self)) {
            if (self->wait_kind == HOST_WAIT_TIME ||
                (self->wait_kind == HOST_WAIT_SEMA && self->wait_timed))
                self->wake.wait_until(lock, clock_start_ns.load() + (int64_t)self->wait_until);
            else
                self->wake.wait(lock);
        }
    }
    self->wait_kind = HOST_WAIT_NONE;
    if (self->terminate_requested) {
        lock.unlock();
        host_thread_end_current(0, true);
    }
}

void host_kernel_wake_locked(HostThread *thread) {
    thread->wake.notify_all();
    host_kernel_dispatch_locked();
}

void host_kernel_join_locked(HostThread *thread) {
    thread->scheduled = true;
    host_kernel_dispatch_locked();
}

void host_kernel_leave_locked(HostThread *thread) {
    thread->scheduled = false;
    if (kernel_baton == thread) kernel_baton = nullptr;
    host_kernel_dispatch_locked();
}

uint64_t host_kernel_deadline_locked(SceUInt microseconds) {
    if (clock_mode == HOST_CLOCK_VIRTUAL)
        return clock_sound_frames + ((uint64_t)microseconds * kSoundRate + 999999) / 1000000;
    return (uint64_t)elapsed_ns() + (uint64_t)microseconds * 1000;
}

bool host_kernel_deadline_passed_locked(uint64_t deadline) {
    if (clock_mode == HOST_CLOCK_VIRTUAL) return clock_sound_frames >= deadline;
    return (uint64_t)elapsed_ns() >= deadline;
}

SceUInt host_kernel_microseconds_left_locked(uint64_t deadline) {
    if (host_kernel_deadline_passed_locked(deadline)) return 0;
    if (clock_mode == HOST_CLOCK_VIRTUAL)
        return (SceUInt)((deadline - clock_sound_frames) * 1000000 / kSoundRate);
    return (SceUInt)((deadline - (uint64_t)elapsed_ns()) / 1000);
}

int64_t host_kernel_monotonic_deadline(uint64_t deadline) {
    elapsed_ns();  // sets the start when nothing has read the clock yet
    return clock_start_ns.load() + (int64_t)deadline;
}

void host_clock_set_mode(HostClockMode mode) {
    clock_mode = mode;
}

HostClockMode host_clock_mode() {
    return clock_mode;
}

void host_clock_set_main_thread(SceUID thread) {
    HostKernelLock lock(kernel_mutex);
    clock_main_thread = thread;
}

void host_clock_set_vblank_hook(HostVblankHook hook) {
    HostKernelLock lock(kernel_mutex);
    clock_hook = hook;
}

void host_clock_set_max_vblanks(int64_t vblank) {
    HostKernelLock lock(kernel_mutex);
    clock_max_vblanks = vblank;
}

uint64_t host_clock_microseconds() {
    HostKernelLock lock(kernel_mutex);
    if (clock_mode == HOST_CLOCK_VIRTUAL) return clock_sound_frames * 1000000 / kSoundRate;
    return (uint64_t)elapsed_ns() / 1000;
}

void host_clock_wait_vblank() {
    HostKernelLock lock(kernel_mutex);
    HostThread *self = host_kernel_current();
    bool main = is_main_thread(self);
    if (clock_mode == HOST_CLOCK_VIRTUAL) {
        // Only the main thread's waits are paced; the others return at once.
        if (!main) return;
        self->wait_kind = HOST_WAIT_VBLANK;
        self->wait_until = clock_vblanks + 1;
        host_kernel_block(self, lock);
        return;
    }
    uint64_t next = (uint64_t)elapsed_ns() * kVblanksPer100s / 100000000000ull + 1;
    if (self != nullptr) {
        self->wait_kind = HOST_WAIT_TIME;
        self->wait_until = (uint64_t)ns_of_vblank(next);
        host_kernel_block(self, lock);
    } else {
        lock.unlock();
        int64_t left = ns_of_vblank(next) - elapsed_ns();
        if (left > 0) {
            timespec pause = {(time_t)(left / 1000000000), (long)(left % 1000000000)};
            nanosleep(&pause, nullptr);
        }
        lock.lock();
    }
    if (!main) return;
    // Every vblank since the last wait is announced once, in order.
    while (clock_vblanks < next) reach_vblank_locked(clock_vblanks + 1);
}

void host_clock_delay(SceUInt microseconds) {
    HostKernelLock lock(kernel_mutex);
    HostThread *self = host_kernel_current();
    if (self == nullptr) {
        // A thread the kernel does not run (a tool's own) has no virtual time
        // to wait for: on the virtual clock it goes on at once, as its vblank
        // waits do.
        if (clock_mode == HOST_CLOCK_VIRTUAL) return;
        lock.unlock();
        timespec pause = {(time_t)(microseconds / 1000000), (long)(microseconds % 1000000) * 1000};
        nanosleep(&pause, nullptr);
        return;
    }
    if (clock_mode == HOST_CLOCK_VIRTUAL && is_main_thread(self)) {
        // The main thread waits the equivalent vblanks (rounded up), one by one,
        // so that scripted events on the way still apply.
        uint64_t vblanks = ((uint64_t)microseconds * kVblanksPer100s + 99999999) / 100000000;
        self->wait_kind = HOST_WAIT_VBLANK;
        self->wait_until = clock_vblanks + vblanks;
    } else {
        self->wait_kind = HOST_WAIT_TIME;
        self->wait_until = host_kernel_deadline_locked(microseconds);
    }
    host_kernel_block(self, lock);
}
