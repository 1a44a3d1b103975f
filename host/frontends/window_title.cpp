// The window's title: "Sonavel", or for a moment after the remote's volume
// keys "Sonavel — volume N/30". The level may change on any thread; it reaches
// the event loop as an event of ours, so a waiting loop wakes for it.
#include "host/frontends/window_title.h"

#include <stdint.h>
#include <stdio.h>

#include "host/services/host_volume.h"

namespace {

constexpr Uint32 kLevelShownMilliseconds = 1500;
constexpr Uint32 kNoEvent = (Uint32)-1;

// Owned by the event loop's thread; title_event is set before the listener.
SDL_Window *title_window = nullptr;
Uint32 title_event = kNoEvent;  // a new level (code: the level); +1: back to the name
int title_changes = 0;          // so that only the last change's timer restores the name

void push(Uint32 type, int code) {
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    event.user.code = code;
    SDL_PushEvent(&event);
}

void post_level(int level) {
    push(title_event, level);
}

Uint32 post_name(Uint32, void *change) {
    push(title_event + 1, (int)(intptr_t)change);
    return 0;  // once
}

}  // namespace

void window_title_start(SDL_Window *window) {
    title_window = window;
    title_event = SDL_RegisterEvents(2);
    if (title_event != kNoEvent) host_volume_set_listener(post_level);
}

bool window_title_event(const SDL_Event &event) {
    if (title_event == kNoEvent || event.type < title_event || event.type > title_event + 1)
        return false;
    if (event.type == title_event) {
        char title[64];
        snprintf(title, sizeof title, "Sonavel — volume %d/%d", event.user.code, kHostVolumeSteps);
        SDL_SetWindowTitle(title_window, title);
        title_changes++;
        SDL_AddTimer(kLevelShownMilliseconds, post_name, (void *)(intptr_t)title_changes);
    } else if (event.user.code == title_changes) {
        SDL_SetWindowTitle(title_window, "Sonavel");
    }
    return true;
}
