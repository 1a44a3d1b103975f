// The window's title shows a new volume level for a moment, then the name
// again (SDL's offscreen video driver, no display needed).
#include "host/frontends/window_title.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "host/services/host_volume.h"
#include "sce/ctrl.h"

namespace {

// Handles events until the title is the one wanted or the time is up.
std::string title_after_events(SDL_Window *window, const std::string &wanted, Uint32 ms) {
    Uint32 end = SDL_GetTicks() + ms;
    while (SDL_GetWindowTitle(window) != wanted && (int)(end - SDL_GetTicks()) > 0) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 50)) window_title_event(event);
    }
    return SDL_GetWindowTitle(window);
}

TEST(WindowTitle, ShowsANewVolumeLevelForAMomentThenTheNameAgain) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        GTEST_SKIP() << "SDL has no offscreen video driver here: " << SDL_GetError();
    SDL_Window *window = SDL_CreateWindow("Sonavel", 0, 0, 48, 27, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    window_title_start(window);

    host_volume_keys_pressed(PSP_HPRM_VOL_DOWN, 0);
    host_volume_keys_pressed(PSP_HPRM_VOL_DOWN, 0);
    EXPECT_EQ(title_after_events(window, "Sonavel — volume 28/30", 2000), "Sonavel — volume 28/30");
    // At full, a press still shows where the level is.
    host_volume_set_level(kHostVolumeSteps);
    host_volume_keys_pressed(PSP_HPRM_VOL_UP, 0);
    EXPECT_EQ(title_after_events(window, "Sonavel — volume 30/30", 2000), "Sonavel — volume 30/30");
    EXPECT_EQ(title_after_events(window, "Sonavel", 5000), "Sonavel");
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
