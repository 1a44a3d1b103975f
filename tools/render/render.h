// Offline rendering of one track through its codec, without threads or real
// time: the `sonavel render` and `sonavel info` commands, and the tests.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>

#include "host/host_only.h"

struct RenderRequest {
    long blocks = 0;         // requests of 1024 frames to make (0 = none, e.g. info)
    bool until_end = false;  // stop early once at_end() returns 1
    // Once the track has loaded, before the first block; false ends the render
    // there (the output could not be opened).
    std::function<bool()> on_loaded;
    // After each block; false ends the render there (a failed write, a signal).
    std::function<bool()> go_on;
};

struct RenderOutcome {
    bool claimed = false;  // some registered codec claims the file name
    bool loaded = false;   // load() returned nonzero
    long blocks_rendered = 0;
    long end_block = -1;       // 1-based request after which at_end() first returned 1
    std::string console_text;  // everything the codec printed, as plain text
};

// Called with each block exactly as the fill callback left it (1024 frames,
// interleaved left/right).
using RenderSink = std::function<void(const int16_t *frames, size_t frame_count)>;

// Renders the file at host_path (any host path; its folder becomes ms0:/).
RenderOutcome render_file(const char *host_path, const RenderRequest &request,
                          const RenderSink &sink);

// Where the codec's text goes as it prints, besides the outcome (null: nowhere).
void render_set_echo(FILE *echo);

// `render FILE [--seconds S | --blocks N] [--until-end] [-o OUT.wav|OUT.raw]` or
// `info FILE`; argv[0] is the command name. Returns the process exit status.
int render_command_main(int argc, char **argv);
