// Window front end: SDL2, the 480x272 frame buffer at an integer scale, the
// keyboard map, game controllers and the media keys. The window is drawn again
// only when the frame buffer changed or the window system asks for it, so an
// idle screen costs next to nothing.
#include <SDL.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include "host/frontends/host_frontend.h"
#include "host/frontends/host_window_input.h"
#include "host/frontends/window_title.h"
#include "host/services/host_display.h"
#include "sce/display.h"

namespace {

constexpr Uint32 kFrameMilliseconds = 16;
// Only these are quit again on a failure: the sound device may already be open.
constexpr Uint32 kWindowSubsystems = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;

// Owned by the process's main thread, which runs the event loop.
SDL_Window *window_handle = nullptr;
SDL_Renderer *window_renderer = nullptr;
SDL_Texture *window_texture = nullptr;
uint32_t window_pixels[HOST_SCREEN_WIDTH * HOST_SCREEN_HEIGHT];
// The visible part of the frame buffer as last presented, row after row.
unsigned char window_shown[HOST_SCREEN_WIDTH * HOST_SCREEN_HEIGHT * 4];
HostFrame window_shown_frame = {nullptr, 0, -1};
bool window_needs_present = true;

// Whether the frame buffer differs from what was presented last; the copy is
// brought up to date as it is compared.
bool frame_changed(const HostFrame &frame) {
    bool changed = frame.pixels != window_shown_frame.pixels ||
                   frame.stride != window_shown_frame.stride ||
                   frame.format != window_shown_frame.format;
    window_shown_frame = frame;
    if (frame.pixels == nullptr) return changed;
    size_t row_bytes =
        (size_t)HOST_SCREEN_WIDTH * (frame.format == PSP_DISPLAY_PIXEL_FORMAT_8888 ? 4 : 2);
    size_t stride_bytes = (size_t)frame.stride * (row_bytes / HOST_SCREEN_WIDTH);
    const unsigned char *source = static_cast<const unsigned char *>(frame.pixels);
    for (int y = 0; y < HOST_SCREEN_HEIGHT; y++) {
        unsigned char *kept = window_shown + y * row_bytes;
        const unsigned char *row = source + y * stride_bytes;
        if (memcmp(kept, row, row_bytes) == 0) continue;
        memcpy(kept, row, row_bytes);
        changed = true;
    }
    return changed;
}

void present() {
    HostFrame frame = host_display_frame();
    if (!frame_changed(frame) && !window_needs_present) return;
    window_needs_present = false;
    for (int y = 0; y < HOST_SCREEN_HEIGHT; y++)
        for (int x = 0; x < HOST_SCREEN_WIDTH; x++)
            window_pixels[y * HOST_SCREEN_WIDTH + x] = host_frame_pixel(frame, x, y) | 0xFF000000u;
    SDL_UpdateTexture(window_texture, nullptr, window_pixels, HOST_SCREEN_WIDTH * 4);
    SDL_RenderClear(window_renderer);
    SDL_RenderCopy(window_renderer, window_texture, nullptr, nullptr);
    SDL_RenderPresent(window_renderer);
}

void handle_event(const SDL_Event &event) {
    if (host_window_input_event(event) || window_title_event(event)) return;
    if (event.type == SDL_CONTROLLERDEVICEADDED) {
        SDL_GameControllerOpen(event.cdevice.which);
    } else if (event.type == SDL_WINDOWEVENT) {
        switch (event.window.event) {
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESTORED:
                window_needs_present = true;
                break;
            default:
                break;
        }
    }
}

// SDL's stand-in drivers that show nothing: a window there is no window.
bool shows_nothing(const char *driver) {
    return driver == nullptr || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0 ||
           strcmp(driver, "evdev") == 0;
}

bool given(const char *value) {
    return value != nullptr && value[0] != '\0';
}

// SDL hands the window's title to X through the C library's multibyte
// conversion: in the C locale a title holding more than ASCII becomes a mangled
// WM_NAME and _NET_WM_NAME keeps its old text. Only the character type is set,
// the user's own if it is UTF-8, else C.UTF-8, so numbers and messages stay as
// they are.
void use_utf8_characters() {
    const char *set = setlocale(LC_CTYPE, "");
    if (set == nullptr || strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        setlocale(LC_CTYPE, "C.UTF-8");
}

bool open_video(std::string *error) {
    use_utf8_characters();
    const char *x_display = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    const char *chosen = getenv("SDL_VIDEODRIVER");
    if (!given(chosen) && !given(x_display) && !given(wayland)) {
        *error = "no display (DISPLAY is not set)";
        return false;
    }
    // Only the drivers of a window system; left to itself SDL would end up on
    // its offscreen driver when no display answers.
    if (!given(chosen)) SDL_SetHint(SDL_HINT_VIDEODRIVER, given(wayland) ? "wayland,x11" : "x11");
    if (SDL_Init(kWindowSubsystems) != 0) {
        std::string reason = SDL_GetError();
        if (given(x_display) && !given(chosen) && !given(wayland))
            *error = std::string("the display ") + x_display + " does not answer (" + reason + ")";
        else
            *error = "no display could be opened (" + reason + ")";
        return false;
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    if (shows_nothing(driver)) {
        *error = std::string("no display: SDL has only its ") + (driver ? driver : "no") +
                 " video driver, which shows no window";
        SDL_QuitSubSystem(kWindowSubsystems);
        return false;
    }
    return true;
}

bool window_open(const HostFrontendSettings &settings, std::string *error) {
    if (!open_video(error)) return false;
    window_handle = SDL_CreateWindow("Sonavel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     HOST_SCREEN_WIDTH * settings.scale,
                                     HOST_SCREEN_HEIGHT * settings.scale, 0);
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
        SDL_QuitSubSystem(kWindowSubsystems);
        return false;
    }
    window_title_start(window_handle);
    return true;
}

[[noreturn]] void window_run() {
    Uint32 next_frame = SDL_GetTicks();
    for (;;) {
        SDL_Event event;
        Uint32 now = SDL_GetTicks();
        int wait = (int)(next_frame - now);
        if (SDL_WaitEventTimeout(&event, wait > 0 ? wait : 0)) {
            handle_event(event);
            while (SDL_PollEvent(&event)) handle_event(event);
        }
        if ((int)(SDL_GetTicks() - next_frame) >= 0) {
            present();
            next_frame += kFrameMilliseconds;
            if ((int)(SDL_GetTicks() - next_frame) > 0)
                next_frame = SDL_GetTicks() + kFrameMilliseconds;
        }
    }
}

}  // namespace

const HostFrontend host_window_frontend = {"window", window_open, window_run, true};
