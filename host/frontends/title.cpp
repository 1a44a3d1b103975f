// The title's text, shared by the window and the terminal.
#include <stdio.h>

#include "host/frontends/host_title.h"
#include "host/services/host_volume.h"

namespace {

std::string title_notice;  // set once at start-up, before any title is shown

}  // namespace

void host_title_set_notice(const std::string &notice) {
    title_notice = notice;
}

std::string host_title_text(int shown_level, bool hold) {
    std::string title = "Sonavel";
    if (shown_level >= 0) {
        char level[32];
        snprintf(level, sizeof level, " \u2014 volume %d/%d", shown_level, kHostVolumeSteps);
        title += level;
    }
    if (hold) title += " \u2014 HOLD";
    if (shown_level < 0 && !hold && !title_notice.empty()) title += " \u2014 " + title_notice;
    return title;
}
