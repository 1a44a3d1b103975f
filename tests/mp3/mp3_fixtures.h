// The MP3 files the codec tests play, encoded once per test run with lame
// from signals written here.
#pragma once

#include <string>

namespace fixtures {

struct Mp3Files {
    bool ready = false;
    std::string stereo;  // 3 s, 44100 Hz joint stereo, 128 kbit/s CBR with a LAME tag frame
    std::string vbr;     // the stereo signal at a variable rate (lame -V 4), with a Xing tag frame
    std::string mono;    // 2 s, 44100 Hz single channel, 64 kbit/s, with a LAME tag frame
    std::string frames38;   // exactly 38 frames of 1152 samples at 44100 Hz, no tag frame
    std::string half_rate;  // 22050 Hz single channel (576-sample frames), no tag frame
    std::string untagged;   // 44100 Hz stereo, 1152-sample frames, no tag frame
    std::string scratch;    // this process's own folder for files a test writes
};

// Empty `ready` when lame is missing or fails.
const Mp3Files &mp3_files();

}  // namespace fixtures
