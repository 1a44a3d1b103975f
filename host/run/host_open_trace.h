// Host side of the file manager's open trace (--trace-opens FILE): one line
// for every file the system opens below ms0:/, with the process's resident
// memory at that moment, so a long run can be checked for growth track by track.
#pragma once

#include "host/host_only.h"

// Starts the trace into the host file path (created or emptied). False when
// it cannot be written.
bool host_open_trace_start(const char *path);
