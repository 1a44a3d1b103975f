// Drives one codec through its PlayerCodec record the way the player screen
// does, with the channel-0 fill callback called directly (no audio thread),
// and collects what the codec prints on the console.
#pragma once

#include <string>

#include "fixtures.h"
#include "shell/codec.h"

namespace fixtures {

class CodecDriver {
  public:
    explicit CodecDriver(CodecFiller filler);
    ~CodecDriver();

    // init(0), then load("ms0:/<name>") with ms0:/ mapped to the file's folder.
    bool start(const std::string &host_path);
    // One request of 1024 frames on a block that holds a non-silent pattern
    // beforehand, so frames the codec leaves unwritten show.
    Samples block();
    Samples blocks(int count);
    std::string time_text();
    bool at_end() { return codec.at_end() == 1; }

    PlayerCodec codec{};
    std::string printed;  // everything printed since the driver was made
};

// The value every sample of a block holds before the fill callback runs.
constexpr int16_t kUnwritten = 0x5A5A;

}  // namespace fixtures
