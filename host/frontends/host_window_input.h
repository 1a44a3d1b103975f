// The window's input: SDL's keyboard, game-controller and window events turned
// into held keys (host_keys.h). Needs no display, so it can be driven with
// made-up events.
#pragma once

#include <SDL.h>

#include "host/host_only.h"

// Returns whether the event was one of the input's.
bool host_window_input_event(const SDL_Event &event);
