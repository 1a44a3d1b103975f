// Drives one codec through its PlayerCodec record the way the player screen
// does, with channel 0's fill callback called here instead of on an audio
// thread, and collects what the codec prints on the console. The codec tests,
// the fuzz targets and the render tool all drive their codecs with it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "host/services/host_thread_stack.h"
#include "platform/audio.h"
#include "shell/codec.h"
#include "support/samples.h"

namespace fixtures {

// The value every sample of a block holds before the fill callback runs.
constexpr int16_t kUnwritten = 0x5A5A;

// Everything the console printed since it was last cleared, collected by the
// one print tap of the program (set up with the console at the first use).
std::string &console_printed();
// Also told of each print, where it starts on the screen (null: nobody).
using ConsoleListener = void (*)(const char *text, size_t length, int column, int row);
void console_listen(ConsoleListener listener);

class CodecDriver {
  public:
    // Drives the record the filler fills, or a copy of one (the registry's).
    explicit CodecDriver(CodecFiller filler);
    explicit CodecDriver(const PlayerCodec &record);

    // Maps ms0:/ to the folder of host_path; the file's "ms0:/" path, or ""
    // when the folder cannot be mapped.
    static std::string stick_path(const std::string &host_path);
    // init(0), then load(path); what load returned (1: loaded).
    int load(const std::string &path);
    // Both, for a file anywhere on the host (0 when its folder cannot be mapped).
    int start(const std::string &host_path);

    // Whether channel 0 has a fill callback bound.
    static bool bound();
    // Channel 0's callback on frame_count frames, as the audio thread calls
    // it; with none bound the frames are silence, as the channel plays.
    static void fill(int16_t *frames, unsigned frame_count = AUDIO_BLOCK_FRAMES);
    // One request on a block that holds kUnwritten beforehand, so frames the
    // codec leaves unwritten show.
    static Samples block(unsigned frame_count = AUDIO_BLOCK_FRAMES);
    static Samples blocks(int count);
    // The same, for a test of a codec that keeps its callback bound: with none
    // bound the block is kUnwritten throughout, never the channel's silence.
    static Samples codec_block(unsigned frame_count = AUDIO_BLOCK_FRAMES);

    std::string time_text();
    bool at_end() { return codec.at_end() == 1; }

    PlayerCodec codec{};
    std::string &printed = console_printed();  // emptied as the driver is made
};

// Runs work on a stack of the size the console gives a thread that asks for
// `bytes` ("user_main" for the codec's calls, "audiot0" for its fill), so a
// codec that would overflow its stack there faults here too. Where no such
// stack can be had it runs where it is.
template <typename Work>
void on_console_stack(size_t bytes, Work work) {
    auto run = [](void *argument) { (*static_cast<Work *>(argument))(); };
    if (!host_run_on_console_stack(bytes, run, &work)) work();
}

}  // namespace fixtures
