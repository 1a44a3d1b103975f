#include "codec_driver.h"

#include "host/services/host_io.h"
#include "platform/audio.h"
#include "platform/console.h"

namespace fixtures {

// The driver whose `printed` collects the console's text; test thread only.
static CodecDriver *printing_driver = nullptr;

static void driver_tap(const char *text, size_t length, int, int) {
    if (printing_driver != nullptr) printing_driver->printed.append(text, length);
}

CodecDriver::CodecDriver(CodecFiller filler) {
    static bool console_ready = false;
    if (!console_ready) {
        console_init();
        console_set_print_tap(driver_tap);
        console_ready = true;
    }
    printing_driver = this;
    filler(&codec);
}

CodecDriver::~CodecDriver() {
    if (printing_driver == this) printing_driver = nullptr;
}

bool CodecDriver::start(const std::string &host_path) {
    size_t slash = host_path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : host_path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
    host_set_ms0_root(folder.c_str());
    codec.init(0);
    return codec.load(("ms0:/" + name).c_str()) != 0;
}

Samples CodecDriver::block() {
    Samples samples(AUDIO_BLOCK_FRAMES * 2, kUnwritten);
    AudioFillCallback callback = audio_get_channel_callback(0);
    if (callback != nullptr)
        callback(samples.data(), AUDIO_BLOCK_FRAMES);
    else
        samples.assign(samples.size(), 0);
    return samples;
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
    char text[CODEC_TIME_TEXT_SIZE] = {};
    codec.time_text(text);
    return text;
}

}  // namespace fixtures
