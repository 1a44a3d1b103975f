// The desktop's media controls: the player on the session bus as an MPRIS
// player (org.mpris.MediaPlayer2), its methods turned into the headphone
// remote's keys, so the system sees only the remote and its HOLD switch holds.
#pragma once

#include <string>

#include "host/host_only.h"

// Joins the session bus and serves the player on a thread of its own. False
// (with the reason) when there is no session bus or the build has no D-Bus;
// the player runs on without it.
bool host_mpris_start(std::string *error);
