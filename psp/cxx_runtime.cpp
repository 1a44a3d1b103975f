// The C++ run-time the program needs without exceptions and RTTI: new and
// delete over the C library's heap, the pure-virtual trap, guards for
// function-local statics, and the library's throw points, which end the
// program with a line on standard output.
#include <bits/functexcept.h>
#include <cxxabi.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <new>

#include "sce/thread.h"

namespace {

[[noreturn]] void fatal(const char *what) {
    static const char prefix[] = "sonavel: fatal: ";
    write(1, prefix, sizeof prefix - 1);
    size_t length = 0;
    while (what[length] != '\0') length++;
    write(1, what, length);
    write(1, "\n", 1);
    sceKernelExitGame();
    for (;;) sceKernelSleepThread();
}

}  // namespace

void *operator new(size_t size) {
    void *p = malloc(size != 0 ? size : 1);
    if (p == nullptr) fatal("out of memory");
    return p;
}
void *operator new[](size_t size) {
    return operator new(size);
}
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    return malloc(size != 0 ? size : 1);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
    return malloc(size != 0 ? size : 1);
}
void operator delete(void *p) noexcept {
    free(p);
}
void operator delete[](void *p) noexcept {
    free(p);
}
void operator delete(void *p, size_t) noexcept {
    free(p);
}
void operator delete[](void *p, size_t) noexcept {
    free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept {
    free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
    free(p);
}

extern "C" void *__dso_handle;
void *__dso_handle = nullptr;

namespace __cxxabiv1 {
extern "C" {

// The program never returns from main: static destructors are not run.
int __cxa_atexit(void (*)(void *), void *, void *) noexcept {
    return 0;
}

void __cxa_pure_virtual() {
    fatal("pure virtual call");
}

// Function-local statics: the guard's first byte says "done" (the compiler
// tests it inline); its first 32-bit word is the state, taken with 32-bit
// atomics alone: 0 not started, 1 done, 0x100 in progress. Threads that meet
// an initialisation in progress wait for it.
static int *guard_word(__cxxabiv1::__guard *guard) {
    return reinterpret_cast<int *>(guard);
}

int __cxa_guard_acquire(__cxxabiv1::__guard *guard) {
    int *word = guard_word(guard);
    for (;;) {
        int expected = 0;
        if (__atomic_compare_exchange_n(word, &expected, 0x100, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_ACQUIRE))
            return 1;
        if (expected == 1) return 0;
        sceKernelDelayThread(100);
    }
}
void __cxa_guard_release(__cxxabiv1::__guard *guard) noexcept {
    __atomic_store_n(guard_word(guard), 1, __ATOMIC_RELEASE);
}
void __cxa_guard_abort(__cxxabiv1::__guard *guard) noexcept {
    __atomic_store_n(guard_word(guard), 0, __ATOMIC_RELEASE);
}

}  // extern "C"
}  // namespace __cxxabiv1

namespace std {
const nothrow_t nothrow{};

void __throw_bad_alloc() {
    fatal("out of memory");
}
void __throw_bad_array_new_length() {
    fatal("bad array length");
}
void __throw_length_error(const char *what) {
    fatal(what);
}
void __throw_logic_error(const char *what) {
    fatal(what);
}
void __throw_out_of_range(const char *what) {
    fatal(what);
}
void __throw_out_of_range_fmt(const char *what, ...) {
    fatal(what);
}
void __throw_invalid_argument(const char *what) {
    fatal(what);
}
void __throw_bad_function_call() {
    fatal("bad function call");
}
}  // namespace std
