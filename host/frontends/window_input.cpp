// Keyboard through the shared key map, game controllers through their own.
#include "host/frontends/host_keymap.h"
#include "host/frontends/host_keys.h"
#include "host/frontends/host_window_input.h"
#include "host/services/host_thread.h"
#include "sce/ctrl.h"

namespace {

// One controller button and what it stands for; kind and mask go to host_key_down unchanged.
struct PadBinding {
    SDL_GameControllerButton button;
    HostKeyKind kind;
    u32 mask;
};

// A button without a row here, such as a stick click, does nothing, since pad_button finds no
// match. The guide button is the one row of another kind and carries no pad bit.
const PadBinding kPadBindings[] = {
    {SDL_CONTROLLER_BUTTON_A, HOST_KEY_BUTTON, PSP_CTRL_CROSS},
    {SDL_CONTROLLER_BUTTON_B, HOST_KEY_BUTTON, PSP_CTRL_CIRCLE},
    {SDL_CONTROLLER_BUTTON_X, HOST_KEY_BUTTON, PSP_CTRL_SQUARE},
    {SDL_CONTROLLER_BUTTON_Y, HOST_KEY_BUTTON, PSP_CTRL_TRIANGLE},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, HOST_KEY_BUTTON, PSP_CTRL_LTRIGGER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, HOST_KEY_BUTTON, PSP_CTRL_RTRIGGER},
    {SDL_CONTROLLER_BUTTON_START, HOST_KEY_BUTTON, PSP_CTRL_START},
    {SDL_CONTROLLER_BUTTON_BACK, HOST_KEY_BUTTON, PSP_CTRL_SELECT},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, HOST_KEY_BUTTON, PSP_CTRL_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, HOST_KEY_BUTTON, PSP_CTRL_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, HOST_KEY_BUTTON, PSP_CTRL_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, HOST_KEY_BUTTON, PSP_CTRL_RIGHT},
    {SDL_CONTROLLER_BUTTON_GUIDE, HOST_KEY_HOME, 0},
};

// The row number serves as the key's id, so a press and its release meet at the same one. The loop
// goes on after a match: a key listed in two rows holds both bindings.
void keyboard_key(const SDL_KeyboardEvent &key) {
    // SDL sends further key-downs while a key is held, marked as repeats; the first has already
    // been passed on.
    if (key.repeat) return;
    for (int i = 0; i < host_key_binding_count; i++) {
        const HostKeyBinding &binding = host_key_bindings[i];
        // A row with sdl_key 0 has no window key. Without this test it would match SDLK_UNKNOWN,
        // which is 0 too.
        if (binding.sdl_key == 0 || binding.sdl_key != key.keysym.sym) continue;
        if (key.type == SDL_KEYDOWN)
            host_key_down(HOST_INPUT_KEYBOARD, i, binding.kind, binding.mask);
        else
            host_key_up(HOST_INPUT_KEYBOARD, i);
    }
}

// Pads are told apart by their instance id, so two pads can hold one button.
void pad_button(const SDL_ControllerButtonEvent &pad) {
    constexpr int kPadButtons = SDL_CONTROLLER_BUTTON_MAX;
    for (const PadBinding &binding : kPadBindings) {
        if (binding.button != pad.button) continue;
        // Pad n owns the ids from n * kPadButtons to just below (n + 1) * kPadButtons, so pads
        // never share one: button A (0) on pad 1 gives kPadButtons, while pad 0 ends at
        // kPadButtons - 1.
        int key = (int)pad.which * kPadButtons + pad.button;
        if (pad.type == SDL_CONTROLLERBUTTONDOWN)
            host_key_down(HOST_INPUT_PAD, key, binding.kind, binding.mask);
        else
            host_key_up(HOST_INPUT_PAD, key);
    }
}

}  // namespace

// True means the event was taken here, even when the key or button has no binding.
bool host_window_input_event(const SDL_Event &event) {
    switch (event.type) {
        case SDL_QUIT:
            host_raise_exit_request();
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            keyboard_key(event.key);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            pad_button(event.cbutton);
            return true;
        case SDL_WINDOWEVENT:
            // Keys let go of while the window had no focus would otherwise stay held.
            if (event.window.event != SDL_WINDOWEVENT_FOCUS_LOST) return false;
            host_keys_let_go(HOST_INPUT_KEYBOARD);
            return true;
        default:
            return false;
    }
}
