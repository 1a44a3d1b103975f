// The heap as the system sees it, for programs linked with malloc, calloc,
// realloc and free wrapped (-Wl,--wrap=...): every block the program's own code
// asks for passes here, so `--fault heap:BYTES` can refuse large ones and
// `--memory BYTES` can bound what all of them hold at once, as a console short
// of memory would. Libraries' own allocations are not wrapped.
//
// A block counts for what the allocator really gave (malloc_usable_size), so
// that free can give back the same figure without a header of ours.
#include <errno.h>
#include <malloc.h>
#include <stddef.h>

#include "host/run/host_memory.h"
#include "host/services/host_faults.h"

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void __real_free(void *block);
void *__wrap_malloc(size_t size);
void *__wrap_calloc(size_t count, size_t size);
void *__wrap_realloc(void *block, size_t size);
void __wrap_free(void *block);
}

namespace {

void *refuse() {
    errno = ENOMEM;
    return nullptr;
}

// Settles the count once the allocator has answered: `taken` bytes were taken
// beforehand, the block really holds what it says. A new block whose rounding
// would pass the bound is given back and refused.
void *settle_new(void *block, size_t taken) {
    if (block == nullptr) {
        host_memory_give(taken);
        return refuse();
    }
    size_t usable = malloc_usable_size(block);
    if (usable < taken) {
        host_memory_give(taken - usable);
    } else if (!host_memory_take(usable - taken)) {
        host_memory_give(taken);
        __real_free(block);
        return refuse();
    }
    return block;
}

}  // namespace

extern "C" void *__wrap_malloc(size_t size) {
    if (size >= host_fault_heap_limit() || !host_memory_take(size)) return refuse();
    return settle_new(__real_malloc(size), size);
}

extern "C" void *__wrap_calloc(size_t count, size_t size) {
    size_t total = 0;
    // An overflowing product is the real calloc's to refuse.
    if (__builtin_mul_overflow(count, size, &total)) return __real_calloc(count, size);
    if (total >= host_fault_heap_limit() || !host_memory_take(total)) return refuse();
    return settle_new(__real_calloc(count, size), total);
}

extern "C" void *__wrap_realloc(void *block, size_t size) {
    if (block == nullptr) return __wrap_malloc(size);
    if (size == 0) {
        __wrap_free(block);
        return nullptr;
    }
    size_t before = malloc_usable_size(block);
    size_t growth = size > before ? size - before : 0;
    if (!host_memory_take(growth)) return refuse();
    void *moved = __real_realloc(block, size);
    if (moved == nullptr) {
        // The old block stays as it was.
        host_memory_give(growth);
        return refuse();
    }
    // The count holds `before + growth` for the block; it now holds what the
    // moved block really has. Its rounding cannot be refused any more (the old
    // block is gone), so it may pass the bound by that much.
    size_t now = malloc_usable_size(moved);
    if (now > before + growth)
        host_memory_force(now - before - growth);
    else
        host_memory_give(before + growth - now);
    return moved;
}

extern "C" void __wrap_free(void *block) {
    if (block == nullptr) return;
    host_memory_give(malloc_usable_size(block));
    __real_free(block);
}
