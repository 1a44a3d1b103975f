// Host side of the file manager: where "ms0:/" lives on this machine.
#pragma once

#include "host/host_only.h"

// Maps "ms0:/" to the host folder dir (null: to nothing). Returns false when
// dir is not a folder.
bool host_set_ms0_root(const char *dir);
// Maps "ms0:/PSP/MUSIC/" and what lies below it to the host folder dir (null:
// back to ms0:/'s own PSP/MUSIC). Returns false when dir is not a folder.
bool host_set_music_root(const char *dir);
