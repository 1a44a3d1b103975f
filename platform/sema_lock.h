// A lock over one of the console's semaphores, for state that a fill callback
// on an audio thread and a codec operation on the main thread must not touch
// at once. The semaphore is made on first use, so a lock is a plain
// file-level variable: static SemaLock decoder_lock("mp3_decoder");
// Not recursive: a thread that holds it must not take it again.
#pragma once

#include <atomic>

#include "sce/types.h"

class SemaLock {
  public:
    constexpr explicit SemaLock(const char *name) : name_(name), sema_(0) {}
    SemaLock(const SemaLock &) = delete;
    SemaLock &operator=(const SemaLock &) = delete;
    void lock();  // waits for as long as the holder keeps it
    void unlock();

  private:
    SceUID sema();
    const char *name_;          // the semaphore's name in the kernel
    std::atomic<SceUID> sema_;  // 0 until first use
};

// Holds a SemaLock for a scope; unlock() gives it back early.
class SemaLockHold {
  public:
    explicit SemaLockHold(SemaLock &lock) : lock_(&lock) { lock.lock(); }
    ~SemaLockHold() { unlock(); }
    SemaLockHold(const SemaLockHold &) = delete;
    SemaLockHold &operator=(const SemaLockHold &) = delete;
    void unlock() {
        if (lock_ != nullptr) lock_->unlock();
        lock_ = nullptr;
    }

  private:
    SemaLock *lock_;
};
