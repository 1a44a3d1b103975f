// Host side of the file manager: where "ms0:/" lives on this machine.
#pragma once

#include <string>
#include <vector>

#include "host/host_only.h"

// Maps "ms0:/" to the host folder dir. Returns false when dir is not a folder.
bool host_set_ms0_root(const char *dir);

// Makes ms0:/PSP/MUSIC/ hold just these files (host paths, as the command
// line names them): it is their common folder, with nothing else listed or
// opened in it. False, with the reason, when one is not a readable file.
bool host_set_music_files(const std::vector<std::string> &files, std::string *error);

// Whether the host path (a file that need not exist yet) lies below the folder
// that stands in for ms0:/ or ms0:/PSP/MUSIC/: the player writes nothing there.
bool host_io_holds(const char *host_path);

// Maps "ms0:/PSP/MUSIC/" to the host folder dir, a plain music folder; nothing
// else exists on the stick then. Returns false when dir is not a folder.
bool host_set_music_root(const char *dir);

// Told of every file the system opens below ms0:/, as each open succeeds, with
// its ms0:/ path and the host's path of the same file.
using HostOpenObserver = void (*)(const char *sce_path, const char *host_path);
// Added before the system runs; false when there is no room for another (a few).
bool host_io_add_open_observer(HostOpenObserver observer);
