// Small tracks of every kind for the fault tests, made once per build by the
// project's own generators and by lame and oggenc.
#pragma once

#include <string>

struct FaultFixtures {
    bool ready = false;  // false: an encoder is missing or a file could not be made
    std::string dir;     // the folder holding them
    std::string ogg;     // 60 s of stereo tones, streamed (long enough that
                         // opening it leaves the middle unread)
    std::string mp3;     // 4 s of stereo tones, read whole at load
    std::string ahx;     // the demo song
    std::string ym;      // 4 s of a YM5! tone, LHA packed
    std::string mod;     // a short ProTracker song
};

const FaultFixtures &fault_fixtures();

// The bytes of a file (empty when unreadable).
std::string fault_read_file(const std::string &path);
