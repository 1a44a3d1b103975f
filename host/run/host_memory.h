// The bound on the program's own heap (`--memory BYTES`): the console gives a
// program about 24 MB, and the host can hold the system to such a figure. The
// wrapped allocator (heap_fault.cpp) accounts every block here.
#pragma once

#include <stddef.h>

#include <string>

#include "host/host_only.h"

// Reads BYTES: a whole number, or one with K, M or G after it (units of 1024).
// False with a message when it is not one or does not fit in a size_t.
bool host_memory_parse(const std::string &text, size_t *bytes, std::string *error);

// The most the program's blocks may hold at once; SIZE_MAX (the default) is no
// bound. Set before the system's threads run.
void host_memory_set_limit(size_t bytes);
size_t host_memory_limit();

// The allocator's accounting. Taking fails, changing nothing, when the bound
// would be passed; forcing never fails (what the allocator rounded up).
bool host_memory_take(size_t bytes);
void host_memory_force(size_t bytes);
// Blocks the accounting never saw (a library's, freed by the program) can
// give back more than was taken: the total stops at zero.
void host_memory_give(size_t bytes);

size_t host_memory_in_use();
size_t host_memory_peak();
