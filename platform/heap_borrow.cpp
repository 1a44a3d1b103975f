#include "platform/heap_borrow.h"

// One scope per thread: the main thread's load and the audio thread's fill
// may each hold one, and a block another thread asks for meanwhile is
// refused as ever.
static thread_local bool heap_borrowing = false;
static thread_local bool heap_borrowed = false;

void heap_borrow_begin(void) {
    heap_borrowing = true;
    heap_borrowed = false;
}

bool heap_borrow_end(void) {
    heap_borrowing = false;
    return heap_borrowed;
}

bool heap_borrow_owing(void) {
    return heap_borrowing && heap_borrowed;
}

bool heap_borrow_lend(void) {
    if (!heap_borrowing) return false;
    heap_borrowed = true;
    return true;
}
