#include "platform/heap_borrow.h"

#include <atomic>

#include "sce/thread.h"

// The thread whose scope is open (-1: none) and whether it borrowed. One
// scope at a time: the codec opens them under its decoder lock, whether on
// the main thread's load or the audio thread's fill; a block another thread
// asks for meanwhile is refused as ever. (The console has no thread-local
// storage, so the owner is kept by its thread id.)
static std::atomic<int> heap_borrow_owner{-1};
static std::atomic<int> heap_borrowed{0};

void heap_borrow_begin(void) {
    heap_borrowed.store(0, std::memory_order_relaxed);
    heap_borrow_owner.store((int)sceKernelGetThreadId(), std::memory_order_relaxed);
}

bool heap_borrow_end(void) {
    heap_borrow_owner.store(-1, std::memory_order_relaxed);
    return heap_borrowed.load(std::memory_order_relaxed) != 0;
}

static bool heap_borrow_mine(void) {
    int owner = heap_borrow_owner.load(std::memory_order_relaxed);
    return owner >= 0 && owner == (int)sceKernelGetThreadId();
}

bool heap_borrow_owing(void) {
    return heap_borrowed.load(std::memory_order_relaxed) != 0 && heap_borrow_mine();
}

bool heap_borrow_lend(void) {
    if (!heap_borrow_mine()) return false;
    heap_borrowed.store(1, std::memory_order_relaxed);
    return true;
}
