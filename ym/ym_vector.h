// The YM library's song data (frames, samples, unpacked archives) lives in
// vectors whose blocks come from malloc, the heap every block of a track is
// counted against (and on the console the one heap there is), not from C++
// new. A block that cannot be had throws std::bad_alloc, which the library's
// load turns into a refusal.
#pragma once

#include <stddef.h>
#include <stdlib.h>

#include <new>
#include <vector>

template <typename T>
struct YmAllocator {
    using value_type = T;
    YmAllocator() = default;
    template <typename U>
    YmAllocator(const YmAllocator<U> &) {}
    T *allocate(size_t count) {
        if (count > (size_t)-1 / sizeof(T)) throw std::bad_alloc();
        void *block = malloc(count * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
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
