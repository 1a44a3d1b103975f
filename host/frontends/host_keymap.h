// The key map shared by the window and the terminal front ends.
#pragma once

#include "host/host_only.h"
#include "sce/types.h"

enum HostKeyKind { HOST_KEY_BUTTON, HOST_KEY_REMOTE, HOST_KEY_HOLD, HOST_KEY_HOME };

// One entry of the key map shared by the window and the terminal.
struct HostKeyBinding {
    int sdl_key;       // SDL keycode, or 0
    int terminal_key;  // byte from the terminal or one of HOST_TERMINAL_*, or 0
    HostKeyKind kind;
    u32 mask;  // button or remote bits
};

enum HostTerminalKey {
    HOST_TERMINAL_UP = 0x100,
    HOST_TERMINAL_DOWN,
    HOST_TERMINAL_RIGHT,
    HOST_TERMINAL_LEFT,
    HOST_TERMINAL_HOME_KEY,
    HOST_TERMINAL_ESCAPE,
};

// The map's length is fixed here, so the front ends can size per-binding state
// from it; the definition in keymap.cpp must have exactly this many entries.
constexpr int host_key_binding_count = 31;
extern const HostKeyBinding host_key_bindings[host_key_binding_count];
