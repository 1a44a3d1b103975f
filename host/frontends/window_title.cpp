// The window's title: "Sonavel", for a moment after the remote's volume keys
// "Sonavel — volume N/30", and " — HOLD" after it while the remote's HOLD
// switch is on. The level and the switch may change on any thread; they reach
// the event loop as events of ours, so a waiting loop wakes for them.
#include "host/frontends/window_title.h"

#include <stdint.h>
#include <stdio.h>

#include "host/frontends/host_title.h"
#include "host/services/host_volume.h"

namespace {

constexpr Uint32 kLevelShownMilliseconds = 1500;
constexpr Uint32 kNoEvent = (Uint32)-1;

// Owned by the event loop's thread; title_event is set before the listener.
SDL_Window *title_window = nullptr;
// title_event: a new level (code: the level); +1: the level shown long enough
// (code: which change); +2: the HOLD switch (code: 1 on, 0 off).
Uint32 title_event = kNoEvent;
int title_changes = 0;  // so that only the last change's timer ends the level's showing
int title_level = -1;   // the level shown, -1 for none
bool title_hold = false;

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

void post_hold(bool hold) {
    push(title_event + 2, hold ? 1 : 0);
}

void show() {
    SDL_SetWindowTitle(title_window, host_title_text(title_level, title_hold).c_str());
}

}  // namespace

void window_title_start(SDL_Window *window) {
    title_window = window;
    title_hold = host_volume_hold();
    show();  // the notice of the start, or HOLD, may already be there
    title_event = SDL_RegisterEvents(3);
    if (title_event == kNoEvent) return;
    host_volume_set_listener(post_level);
    host_volume_set_hold_listener(post_hold);
}

bool window_title_event(const SDL_Event &event) {
    if (title_event == kNoEvent || event.type < title_event || event.type > title_event + 2)
        return false;
    if (event.type == title_event) {
        title_level = event.user.code;
        title_changes++;
        SDL_AddTimer(kLevelShownMilliseconds, post_name, (void *)(intptr_t)title_changes);
    } else if (event.type == title_event + 1) {
        if (event.user.code != title_changes) return true;
        title_level = -1;
    } else {
        title_hold = event.user.code != 0;
    }
    show();
    return true;
}
