// Scripted input: one event a line, applied when the main thread's wait for
// that vblank returns.
//
//   VBLANK press BUTTON...     VBLANK release BUTTON...
//   VBLANK remote KEY...       (an empty list lets go of every remote key)
//   VBLANK home                VBLANK quit
//   VBLANK screen FILE.txt     (the decoded text grid) or FILE.png (the frame buffer)
//   # a comment
#pragma once

#include <stdint.h>

#include <string>

#include "host/host_only.h"

// Reads and checks a whole script; on a malformed line returns false with
// "FILE:LINE: what is wrong" in error. Replaces any script loaded before.
bool host_script_load(const char *path, std::string *error);
bool host_script_parse(const std::string &text, const std::string &name, std::string *error);

// The clock's vblank hook.
void host_script_at_vblank(uint64_t vblank);
bool host_script_has_future_events(uint64_t vblank);
