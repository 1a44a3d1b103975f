// Basic types of the console's system services, as the system code sees them.
// Sizes follow the console's 32-bit ABI so that the same code builds for both.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

typedef int SceUID;  // kernel object id; negative values are errors
typedef unsigned int SceSize;
typedef int SceSSize;
typedef unsigned int SceUInt;
typedef int SceMode;
typedef int64_t SceOff;  // 64-bit file offset
typedef int64_t SceInt64;

#ifdef __cplusplus
}
#endif
