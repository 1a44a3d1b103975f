// The folder the player plays when the command line names none.
#pragma once

#include <string>

#include "host/host_only.h"

enum HostFolderKind {
    HOST_FOLDER_MS0,    // a memory stick: the music lies in its PSP/MUSIC folder
    HOST_FOLDER_MUSIC,  // a music folder: it stands for ms0:/PSP/MUSIC/ itself
};

struct HostDefaultFolder {
    std::string path;
    HostFolderKind kind = HOST_FOLDER_MS0;
    std::string reason;       // for --help: why this folder
    std::string empty_music;  // the user's music folder, passed over as holding nothing playable
};

// Whether the player plays a file of this name (the codecs' suffixes).
using HostPlayableName = bool (*)(const char *file_name);

// An installed program (its demo folder at bin/../share/sonavel/demo) plays
// the user's music folder when it exists and holds a file `plays` takes (a
// null `plays` takes every file), else the installed demo folder; a program
// run from its build folder plays the source tree's demo folder.
HostDefaultFolder host_default_folder(HostPlayableName plays = nullptr);

// Whether the folder or one below it (not those whose names begin with ".")
// holds a file `plays` takes. A tree too large to walk at start counts as
// holding one.
bool host_folder_holds_playable(const std::string &folder, HostPlayableName plays);

// The XDG music folder: XDG_MUSIC_DIR from the environment, else from
// user-dirs.dirs in XDG_CONFIG_HOME (default ~/.config); "" when neither names
// one, or it names the home folder itself (which means "none").
std::string host_xdg_music_dir();
