// Window front end: SDL2, the 480x272 frame buffer at an integer scale, the
// keyboard map, game controllers and the media keys.
#include <SDL.h>
#include <stdlib.h>

#include "host/host_display.h"
#include "host/host_frontend.h"
#include "host/host_input.h"
#include "host/host_thread.h"
#include "host/window_title.h"
#include "sce/ctrl.h"

namespace {

// At 16 ms a frame the loop aims for 62.5 pictures a second, whatever the display's own refresh
// rate.
constexpr Uint32 kFrameMilliseconds = 16;

// Owned by the process's main thread, which runs the event loop.
SDL_Window *window_handle = nullptr;
SDL_Renderer *window_renderer = nullptr;
SDL_Texture *window_texture = nullptr;
// Staging copy of the picture, rows packed without padding: pixel (10, 2) is word 2 * 480 + 10 =
// 970.
uint32_t window_pixels[HOST_SCREEN_WIDTH * HOST_SCREEN_HEIGHT];

// One controller button and what it stands for; mask counts only for kinds whose branch in
// apply_key passes it on, so the HOME row carries 0.
struct PadBinding {
    SDL_GameControllerButton button;
    HostKeyKind kind;
    u32 mask;
};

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

// Buttons and remote keys follow both edges, since their bits stay set in the source's word until
// released. Hold and home act on the press alone.
void apply_key(HostInputSource source, HostKeyKind kind, u32 mask, bool down) {
    switch (kind) {
        case HOST_KEY_BUTTON:
            down ? host_ctrl_press(source, mask) : host_ctrl_release(source, mask);
            break;
        case HOST_KEY_REMOTE:
            down ? host_hprm_press(source, mask) : host_hprm_release(source, mask);
            break;
        case HOST_KEY_HOLD:
            // The hold bit is flipped, so acting on the release as well would undo every press.
            if (down) host_hprm_toggle_hold(source);
            break;
        case HOST_KEY_HOME:
            if (down) host_raise_exit_request();
            break;
    }
}

void handle_event(const SDL_Event &event) {
    // The title code sees each event first; one it reports as handled goes no further.
    if (window_title_event(event)) return;
    switch (event.type) {
        case SDL_QUIT:
            host_raise_exit_request();
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // A key kept down sends repeated SDL_KEYDOWN events, which would flip hold back and
            // forth.
            if (event.key.repeat) break;
            // The search does not stop at a match, so one key may drive several bindings. Rows
            // with sdl_key 0 have no key here and are skipped, as SDL's unknown key is also 0.
            for (int i = 0; i < host_key_binding_count; i++)
                if (host_key_bindings[i].sdl_key != 0 &&
                    host_key_bindings[i].sdl_key == event.key.keysym.sym)
                    apply_key(HOST_INPUT_KEYBOARD, host_key_bindings[i].kind,
                              host_key_bindings[i].mask, event.type == SDL_KEYDOWN);
            break;
        case SDL_WINDOWEVENT:
            // Keys let go while the window had no focus would otherwise stay held.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                host_ctrl_release(HOST_INPUT_KEYBOARD, ~0u);
                // Hold is a latched switch rather than a key kept down, so its bit survives the
                // loss of focus. The pad's words are left alone too.
                host_hprm_release(HOST_INPUT_KEYBOARD, ~(u32)PSP_HPRM_HOLD);
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // SDL sends button events only for controllers that have been opened.
            SDL_GameControllerOpen(event.cdevice.which);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            for (const PadBinding &binding : kPadBindings)
                if (binding.button == event.cbutton.button)
                    apply_key(HOST_INPUT_PAD, binding.kind, binding.mask,
                              event.type == SDL_CONTROLLERBUTTONDOWN);
            break;
        default:
            break;
    }
}

void present() {
    HostFrame frame = host_display_frame();
    // The top byte is alpha in the texture's format; setting it makes each pixel opaque whatever
    // the frame buffer holds there.
    for (int y = 0; y < HOST_SCREEN_HEIGHT; y++)
        for (int x = 0; x < HOST_SCREEN_WIDTH; x++)
            window_pixels[y * HOST_SCREEN_WIDTH + x] = host_frame_pixel(frame, x, y) | 0xFF000000u;
    // The last argument is the length of a row in bytes: 480 * 4 = 1920.
    SDL_UpdateTexture(window_texture, nullptr, window_pixels, HOST_SCREEN_WIDTH * 4);
    SDL_RenderClear(window_renderer);
    SDL_RenderCopy(window_renderer, window_texture, nullptr, nullptr);
    SDL_RenderPresent(window_renderer);
}

bool window_open(const HostOptions &options, std::string *error) {
    // A display, or a video driver chosen by hand (such as SDL's offscreen one).
    if (getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr &&
        getenv("SDL_VIDEODRIVER") == nullptr) {
        *error = "no display";
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        *error = std::string("no display: ") + SDL_GetError();
        return false;
    }
    // The window has a fixed size, an exact multiple of the screen: scale 2 gives 960x544.
    window_handle =
        SDL_CreateWindow("Sonavel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         HOST_SCREEN_WIDTH * options.scale, HOST_SCREEN_HEIGHT * options.scale, 0);
    // Each step runs only if the one before succeeded, so the single test of window_texture below
    // catches a failure of window, renderer or texture.
    if (window_handle != nullptr) window_renderer = SDL_CreateRenderer(window_handle, -1, 0);
    if (window_renderer != nullptr) {
        SDL_RenderSetLogicalSize(window_renderer, HOST_SCREEN_WIDTH, HOST_SCREEN_HEIGHT);
        SDL_RenderSetIntegerScale(window_renderer, SDL_TRUE);
        // The frame buffer's 32-bit words are A-B-G-R from high to low.
        window_texture =
            SDL_CreateTexture(window_renderer, SDL_PIXELFORMAT_ABGR8888,
                              SDL_TEXTUREACCESS_STREAMING, HOST_SCREEN_WIDTH, HOST_SCREEN_HEIGHT);
    }
    if (window_texture == nullptr) {
        *error = std::string("cannot open a window: ") + SDL_GetError();
        // Only what was started here: the sound device may already be open.
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
        return false;
    }
    window_title_start(window_handle);
    return true;
}

// Sleeps until an event comes or the next frame is due. An exit request does not leave this loop;
// it goes on until the process ends.
[[noreturn]] void window_run() {
    Uint32 next_frame = SDL_GetTicks();
    for (;;) {
        SDL_Event event;
        Uint32 now = SDL_GetTicks();
        // The signed difference stays right when the millisecond counter wraps. With next_frame
        // 1016, now 1010 waits 6 ms; now 1020 gives -4, which becomes a wait of 0.
        int wait = (int)(next_frame - now);
        if (SDL_WaitEventTimeout(&event, wait > 0 ? wait : 0)) {
            handle_event(event);
            while (SDL_PollEvent(&event)) handle_event(event);
        }
        if ((int)(SDL_GetTicks() - next_frame) >= 0) {
            present();
            next_frame += kFrameMilliseconds;
            // After a delay the missed frames are dropped instead of drawn in a burst. If the
            // frame due at 1000 is finished at 1040, the next deadline of 1016 has passed and
            // becomes 1056; finished at 1005, it stays 1016.
            if ((int)(SDL_GetTicks() - next_frame) > 0)
                next_frame = SDL_GetTicks() + kFrameMilliseconds;
        }
    }
}

}  // namespace

// window_run uses the window's renderer and texture unchecked, so it may run only after
// window_open has returned true.
const HostFrontend host_window_frontend = {"window", window_open, window_run};
