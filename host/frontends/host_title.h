// The program's title as a window manager or a terminal shows it.
#pragma once

#include <string>

#include "host/host_only.h"

// "Sonavel", then " — volume N/30" while a new level is shown (shown_level is
// -1 otherwise) and " — HOLD" while the remote's HOLD switch is on. UTF-8.
// A notice set at start (the folder that was empty) follows while neither shows.
std::string host_title_text(int shown_level, bool hold);
// Set before the front end runs.
void host_title_set_notice(const std::string &notice);
