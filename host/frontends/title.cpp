// The title's text, shared by the window and the terminal.
#include <stdio.h>

#include "host/frontends/host_title.h"
#include "host/services/host_volume.h"

std::string host_title_text(int shown_level, bool hold) {
    std::string title = "Sonavel";
    if (shown_level >= 0) {
        char level[32];
        snprintf(level, sizeof level, " \u2014 volume %d/%d", shown_level, kHostVolumeSteps);
        title += level;
    }
    if (hold) title += " \u2014 HOLD";
    return title;
}
