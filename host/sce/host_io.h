// Host side of the file manager: where "ms0:/" lives on this machine.
#pragma once

#include "host/host_only.h"

// Maps "ms0:/" to the host folder dir. Returns false when dir is not a folder.
bool host_set_ms0_root(const char *dir);
