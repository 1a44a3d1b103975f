// The heap bound and its accounting, shared by every thread that allocates.
#include <stdint.h>
#include <stdlib.h>

#include <atomic>

#include "host/run/host_memory.h"

namespace {

// Constant-initialised, so blocks allocated before main are counted too. Relaxed order is enough
// throughout: the counters guard no other data.
std::atomic<size_t> memory_limit{SIZE_MAX};
std::atomic<size_t> memory_in_use{0};
std::atomic<size_t> memory_peak{0};

// A failed exchange reloads peak, so the loop ends once this thread has stored its figure or
// another has stored one at least as high.
void note_peak(size_t now) {
    size_t peak = memory_peak.load(std::memory_order_relaxed);
    while (now > peak && !memory_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

}  // namespace

bool host_memory_parse(const std::string &text, size_t *bytes, std::string *error) {
    size_t value = 0;
    size_t at = 0;
    bool fits = true;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++) {
        size_t digit = (size_t)(text[at] - '0');
        // Rearranged from value * 10 + digit > SIZE_MAX, which would wrap before it could be
        // compared.
        if (value > (SIZE_MAX - digit) / 10) fits = false;
        value = value * 10 + digit;
    }
    size_t unit = 1;
    // Exactly one character left is taken as the unit: "24M" gives 24 * 1048576 = 25165824. "24MB"
    // leaves two, so at stays short of the end and the text is refused.
    if (at + 1 == text.size()) {
        switch (text[at]) {
            case 'K':
            case 'k':
                unit = 1024;
                break;
            case 'M':
            case 'm':
                unit = 1024 * 1024;
                break;
            case 'G':
            case 'g':
                unit = 1024 * 1024 * 1024;
                break;
            default:
                unit = 0;
        }
        at++;
    }
    // A lone "M" passes the first test, as the unit has moved at to 1, but is refused for its
    // value of 0.
    if (at == 0 || at != text.size() || unit == 0 || value == 0) {
        *error =
            "--memory takes a number of bytes from 1, or one with K, M or G, not '" + text + "'";
        return false;
    }
    if (!fits || value > SIZE_MAX / unit) {
        *error = "--memory " + text + " is more than this machine can address";
        return false;
    }
    *bytes = value * unit;
    return true;
}

void host_memory_set_limit(size_t bytes) {
    memory_limit.store(bytes, std::memory_order_relaxed);
}

size_t host_memory_limit() {
    return memory_limit.load(std::memory_order_relaxed);
}

// The test and the addition take effect as one step. When another thread changes the count in
// between, the exchange fails, reloads used and the bound is tested again.
bool host_memory_take(size_t bytes) {
    size_t limit = memory_limit.load(std::memory_order_relaxed);
    size_t used = memory_in_use.load(std::memory_order_relaxed);
    do {
        // Subtracting avoids an overflow in used + bytes. With a limit of 100 and 90 in use, 10
        // more fit (90 > 90 is false) and 11 do not (90 > 89).
        if (bytes > limit || used > limit - bytes) return false;
    } while (!memory_in_use.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    note_peak(used + bytes);
    return true;
}

void host_memory_force(size_t bytes) {
    // fetch_add returns the count before the addition, so bytes is added again for the peak.
    note_peak(memory_in_use.fetch_add(bytes, std::memory_order_relaxed) + bytes);
}

// A plain fetch_sub could wrap below zero to a huge count; giving 150 back from 100 leaves 0 here.
void host_memory_give(size_t bytes) {
    size_t used = memory_in_use.load(std::memory_order_relaxed);
    while (!memory_in_use.compare_exchange_weak(used, used > bytes ? used - bytes : 0,
                                                std::memory_order_relaxed)) {
    }
}

size_t host_memory_in_use() {
    return memory_in_use.load(std::memory_order_relaxed);
}

size_t host_memory_peak() {
    return memory_peak.load(std::memory_order_relaxed);
}
