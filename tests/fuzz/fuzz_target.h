// The entry every fuzz target defines. libFuzzer calls it with each input;
// the replay program (fuzz_replay_main.cpp) calls it with files from disk.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
