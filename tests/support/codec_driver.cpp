/*
 * Runs a codec's calls and its fill callback in turn on the caller's thread, and gathers the
 * samples and printed text for the caller to check. Loading goes through init, then load; each
 * block then looks up channel 0's callback again. The console text, its listener and channel 0 are
 * shared by the whole program, so making a driver empties the text an earlier one collected.
 */
#include "support/codec_driver.h"

#include <string.h>

#include "host/services/host_io.h"
#include "platform/console.h"

namespace fixtures {

namespace {

// The console's text and its listener: written by the codec's calls and its
// callback, which a driver runs one after the other.
std::string console_text;
ConsoleListener console_listener = nullptr;

void console_tap(const char *text, size_t length, int column, int row) {
    console_text.append(text, length);
    if (console_listener != nullptr) console_listener(text, length, column, row);
}

}  // namespace

// The console and its tap are set up on the first call only; until then no print reaches
// console_text.
std::string &console_printed() {
    static bool console_ready = false;
    if (!console_ready) {
        console_init();
        console_set_print_tap(console_tap);
        console_ready = true;
    }
    return console_text;
}

void console_listen(ConsoleListener listener) {
    console_listener = listener;
}

CodecDriver::CodecDriver(CodecFiller filler) {
    printed.clear();
    filler(&codec);
}

CodecDriver::CodecDriver(const PlayerCodec &record) : codec(record) {
    printed.clear();
}

std::string CodecDriver::stick_path(const std::string &host_path) {
    size_t slash = host_path.rfind('/');
    // "songs/a.ym" gives the folder "songs/" and the path "ms0:/a.ym"; a bare "a.ym" uses the
    // folder ".".
    std::string folder = slash == std::string::npos ? "." : host_path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
    if (!host_set_ms0_root(folder.c_str())) return "";
    return "ms0:/" + name;
}

int CodecDriver::load(const std::string &path) {
    codec.init(0);
    return codec.load(path.c_str());
}

int CodecDriver::start(const std::string &host_path) {
    std::string path = stick_path(host_path);
    return path.empty() ? 0 : load(path);
}

bool CodecDriver::bound() {
    return audio_get_channel_callback(0) != nullptr;
}

void CodecDriver::fill(int16_t *frames, unsigned frame_count) {
    // Read afresh for every block, as the service does: the codec rebinds it.
    AudioFillCallback callback = audio_get_channel_callback(0);
    if (callback != nullptr)
        callback(frames, frame_count);
    else
        memset(frames, 0, (size_t)frame_count * 4);
}

Samples CodecDriver::block(unsigned frame_count) {
    // Each frame takes two samples: 10 frames make 20 samples, the 40 bytes that fill clears when
    // no callback is bound.
    Samples samples((size_t)frame_count * 2, kUnwritten);
    fill(samples.data(), frame_count);
    return samples;
}

Samples CodecDriver::codec_block(unsigned frame_count) {
    if (!bound()) return Samples((size_t)frame_count * 2, kUnwritten);
    return block(frame_count);
}

Samples CodecDriver::blocks(int count) {
    Samples all;
    for (int i = 0; i < count; i++) {
        Samples one = block();
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

std::string CodecDriver::time_text() {
    // Zeroed first, so a codec that writes nothing yields an empty text. The record must have a
    // time_text, as the pointer is called unchecked.
    char text[CODEC_TIME_TEXT_SIZE] = {};
    codec.time_text(text);
    return text;
}

}  // namespace fixtures
