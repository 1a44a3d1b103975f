// The heap as the system sees it, for programs linked with malloc and calloc
// wrapped (-Wl,--wrap=malloc,--wrap=calloc): every block the program's own code
// asks for passes here, so `--fault heap:BYTES` can refuse large ones as a
// console short of memory would. Libraries' own allocations are not wrapped.
#include <errno.h>
#include <stddef.h>

#include "host/run/host_faults.h"

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__wrap_malloc(size_t size);
void *__wrap_calloc(size_t count, size_t size);
}

extern "C" void *__wrap_malloc(size_t size) {
    if (size >= host_fault_heap_limit()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(size);
}

extern "C" void *__wrap_calloc(size_t count, size_t size) {
    size_t total = 0;
    // An overflowing product is the real calloc's to refuse.
    if (!__builtin_mul_overflow(count, size, &total) && total >= host_fault_heap_limit()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_calloc(count, size);
}
