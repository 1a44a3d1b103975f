// Calls into a library that uses the blocks it asks for without looking
// whether it got them (Tremor) run inside a borrowing scope. A block the
// heap would refuse there (the heap bound reached, or a heap fault) is given
// all the same, and the scope remembers it: the caller then knows that what
// the call built does not fit, throws it away and refuses the track, where
// a refused block would have crashed the library.
#pragma once

// Opens a scope on the calling thread; one scope at a time, never nested.
void heap_borrow_begin(void);
// Closes it: true when a block was given in it that the heap would have
// refused.
bool heap_borrow_end(void);

// Whether the calling thread's open scope has been given such a block: a
// library's data source can then stop feeding it, so the call ends soon
// rather than building ever more that does not fit.
bool heap_borrow_owing(void);

// For the heap, about to refuse a block: true (and remembered) when the
// calling thread is inside a scope, so the block is to be given after all.
bool heap_borrow_lend(void);
