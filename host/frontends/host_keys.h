// The keys held on one interactive source (the keyboard, the game pads), turned
// into the button and remote words queued for the services. A button is down
// while any key bound to it is down; each change reaches the system's reads
// in order (see host_input.h). Called on the front end's thread only.
#pragma once

#include "host/frontends/host_keymap.h"
#include "host/host_only.h"
#include "host/services/host_input.h"

// key: the key's identity within its source (such as its binding's index).
// A second press of a key already down changes nothing.
void host_key_down(HostInputSource source, int key, HostKeyKind kind, u32 mask);
void host_key_up(HostInputSource source, int key);
// A press and its release, for a source that reports no releases (the terminal).
void host_key_tap(HostInputSource source, HostKeyKind kind, u32 mask);
// Every key of the source let go of (the window lost the focus); the remote's
// HOLD switch stays where it was put.
void host_keys_let_go(HostInputSource source);
