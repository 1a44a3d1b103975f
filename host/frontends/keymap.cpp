// The key map of both interactive front ends. The screens name CROSS "X"
// ("X = Select"), so the keyboard's X is CROSS; Z, A and S, its neighbours, are
// CIRCLE, SQUARE and TRIANGLE, as in common PSP-emulator practice. Arrows are
// the d-pad, Q and W the triggers.
#include "host/frontends/host_keymap.h"
#include "sce/ctrl.h"

// A build without SDL keeps the terminal's half of the map.
#if SONAVEL_HAVE_SDL
#include <SDL.h>
#define SDL_KEY(name) SDLK_##name
#else
#define SDL_KEY(name) 0
#endif

const HostKeyBinding host_key_bindings[] = {
    {SDL_KEY(UP), HOST_TERMINAL_UP, HOST_KEY_BUTTON, PSP_CTRL_UP},
    {SDL_KEY(DOWN), HOST_TERMINAL_DOWN, HOST_KEY_BUTTON, PSP_CTRL_DOWN},
    {SDL_KEY(LEFT), HOST_TERMINAL_LEFT, HOST_KEY_BUTTON, PSP_CTRL_LEFT},
    {SDL_KEY(RIGHT), HOST_TERMINAL_RIGHT, HOST_KEY_BUTTON, PSP_CTRL_RIGHT},
    {SDL_KEY(x), 'x', HOST_KEY_BUTTON, PSP_CTRL_CROSS},
    {SDL_KEY(z), 'z', HOST_KEY_BUTTON, PSP_CTRL_CIRCLE},
    {SDL_KEY(a), 'a', HOST_KEY_BUTTON, PSP_CTRL_SQUARE},
    {SDL_KEY(s), 's', HOST_KEY_BUTTON, PSP_CTRL_TRIANGLE},
    {SDL_KEY(q), 'q', HOST_KEY_BUTTON, PSP_CTRL_LTRIGGER},
    {SDL_KEY(w), 'w', HOST_KEY_BUTTON, PSP_CTRL_RTRIGGER},
    {SDL_KEY(RETURN), '\r', HOST_KEY_BUTTON, PSP_CTRL_START},
    {SDL_KEY(KP_ENTER), '\n', HOST_KEY_BUTTON, PSP_CTRL_START},
    {SDL_KEY(SPACE), ' ', HOST_KEY_BUTTON, PSP_CTRL_START},
    {SDL_KEY(BACKSPACE), 127, HOST_KEY_BUTTON, PSP_CTRL_SELECT},
    {0, 8, HOST_KEY_BUTTON, PSP_CTRL_SELECT},
    {SDL_KEY(RSHIFT), 0, HOST_KEY_BUTTON, PSP_CTRL_SELECT},
    {SDL_KEY(v), 'v', HOST_KEY_BUTTON, PSP_CTRL_SELECT},
    {SDL_KEY(ESCAPE), HOST_TERMINAL_ESCAPE, HOST_KEY_HOME, 0},
    {SDL_KEY(HOME), HOST_TERMINAL_HOME_KEY, HOST_KEY_HOME, 0},
    {SDL_KEY(AUDIOPLAY), 0, HOST_KEY_REMOTE, PSP_HPRM_PLAYPAUSE},
    {SDL_KEY(p), 'p', HOST_KEY_REMOTE, PSP_HPRM_PLAYPAUSE},
    {SDL_KEY(AUDIONEXT), 0, HOST_KEY_REMOTE, PSP_HPRM_FORWARD},
    {SDL_KEY(PERIOD), '.', HOST_KEY_REMOTE, PSP_HPRM_FORWARD},
    {SDL_KEY(AUDIOPREV), 0, HOST_KEY_REMOTE, PSP_HPRM_BACK},
    {SDL_KEY(COMMA), ',', HOST_KEY_REMOTE, PSP_HPRM_BACK},
    {SDL_KEY(VOLUMEUP), 0, HOST_KEY_REMOTE, PSP_HPRM_VOL_UP},
    {SDL_KEY(PLUS), '+', HOST_KEY_REMOTE, PSP_HPRM_VOL_UP},
    {SDL_KEY(EQUALS), '=', HOST_KEY_REMOTE, PSP_HPRM_VOL_UP},
    {SDL_KEY(VOLUMEDOWN), 0, HOST_KEY_REMOTE, PSP_HPRM_VOL_DOWN},
    {SDL_KEY(MINUS), '-', HOST_KEY_REMOTE, PSP_HPRM_VOL_DOWN},
    {SDL_KEY(h), 'h', HOST_KEY_HOLD, PSP_HPRM_HOLD},
};

static_assert(sizeof host_key_bindings / sizeof host_key_bindings[0] == host_key_binding_count,
              "host_key_binding_count must match the key map");
