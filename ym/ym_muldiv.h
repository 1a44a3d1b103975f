// value * multiplier / divisor, truncated to 32 bits as the 64-bit product's
// quotient would be, in 32-bit divisions when the remainder's product fits:
// the console's processor has no 64-bit divide, and its helper is dear.
#pragma once

#include <stdint.h>

static inline uint32_t ym_muldiv(uint32_t value, uint32_t multiplier, uint32_t divisor) {
    if (divisor - 1 <= UINT32_MAX / (multiplier ? multiplier : 1)) {
        uint32_t whole = value / divisor, rest = value % divisor;
        return whole * multiplier + rest * multiplier / divisor;
    }
    return uint32_t(uint64_t(value) * multiplier / divisor);
}
