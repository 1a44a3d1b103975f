// Shared helpers of the module codec's tests: generated modules written into a
// per-process folder that stands for the memory stick, and block rendering
// through whatever channel 0 has bound.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "support/samples.h"
#include "tools/mod/mod_writer.h"

#define MOD_TEST_BLOCK_SAMPLES 2048  // 1024 stereo frames

// Writes bytes as a file in the fixture folder, maps ms0:/ there and returns
// the file's "ms0:/" path.
std::string mod_test_write_bytes(const std::string &name, const std::vector<uint8_t> &bytes);
std::string mod_test_write_song(const std::string &name, const ModgenSong &song);
// The host path of a file in the fixture folder.
std::string mod_test_host_path(const std::string &name);
// The "ms0:/" path of a file that does not exist in the fixture folder.
std::string mod_test_missing_path(const std::string &name);

// One block from channel 0's callback, into a buffer prefilled with a pattern
// so that frames the callback fails to write show up (fixtures::is_silent
// tells a silent one).
std::vector<int16_t> mod_test_block(void);

// The module codec's position text.
std::string mod_test_position(void);
