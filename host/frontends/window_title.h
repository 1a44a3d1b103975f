// The window's title, which shows a new volume level for a moment.
#pragma once

#include <SDL.h>

#include "host/host_only.h"

// Once the window is open (on the event loop's thread).
void window_title_start(SDL_Window *window);
// True when the event was one of the title's own (then it has been handled).
bool window_title_event(const SDL_Event &event);
