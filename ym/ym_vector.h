// The YM library's song data (frames, samples, unpacked archives) lives in
// vectors whose blocks come from malloc, the heap every block of a track is
// counted against (and on the console the one heap there is), not from C++
// new. A block that cannot be had throws std::bad_alloc, which the library's
// load turns into a refusal; a build without exceptions (the console's) ends
// the program there instead, through the C++ library's own report.
#pragma once

#include <stddef.h>
#include <stdlib.h>

#include <new>
#include <vector>

[[noreturn]] inline void ym_out_of_memory() {
#if defined(__cpp_exceptions)
    throw std::bad_alloc();
#else
    std::__throw_bad_alloc();
#endif
}

template <typename T>
struct YmAllocator {
    using value_type = T;
    YmAllocator() = default;
    template <typename U>
    YmAllocator(const YmAllocator<U> &) {}
    T *allocate(size_t count) {
        if (count > (size_t)-1 / sizeof(T)) ym_out_of_memory();
        void *block = malloc(count * sizeof(T));
        if (block == nullptr) ym_out_of_memory();
        return static_cast<T *>(block);
    }
    void deallocate(T *block, size_t) { free(block); }
};

template <typename T, typename U>
bool operator==(const YmAllocator<T> &, const YmAllocator<U> &) {
    return true;
}
template <typename T, typename U>
bool operator!=(const YmAllocator<T> &, const YmAllocator<U> &) {
    return false;
}

template <typename T>
using YmVector = std::vector<T, YmAllocator<T>>;
