// Offline rendering: the codec's own calls, with its fill callback driven
// directly by this loop instead of an audio thread.
#include "tools/render/render.h"

#include <stdio.h>
#include <string.h>

#include <functional>

#include "host/services/host_io.h"
#include "host/services/host_thread_stack.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "shell/codec_registry.h"

namespace {

// The text the codec prints, collected by the console's print tap. Written by
// the codec's calls and its callback, which run one after the other.
std::string *render_text = nullptr;
FILE *render_echo = nullptr;

// Where the text tapped so far has left the console's cursor, so that a jump
// of the cursor between two prints can be laid out as on the screen.
int tap_column = 0;
int tap_row = 0;

void render_emit(const char *text, size_t length) {
    if (render_text != nullptr) render_text->append(text, length);
    if (render_echo != nullptr) fwrite(text, 1, length, render_echo);
}

// A text that begins on another row starts a new line; one that begins
// further right is padded with spaces.
void render_tap(const char *text, size_t length, int column, int row) {
    if (row != tap_row || column < tap_column) {
        render_emit("\n", 1);
        tap_column = 0;
    }
    for (; tap_column < column; tap_column++) render_emit(" ", 1);
    render_emit(text, length);
    tap_column = console_get_x();
    tap_row = console_get_y();
}

void prepare_once() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    fill_codec_registry();
    console_init();
    console_set_print_tap(render_tap);
}

// Runs work on a stack of the size the console gives a thread that asks for
// `bytes` ("user_main" for the codec's calls, "audiot0" for its fill), one
// after the other, so a codec that would overflow its stack there faults
// here too. Where no such thread can be had it runs where it is.
void on_console_stack(size_t bytes, const std::function<void()> &work) {
    auto run = [](void *argument) { (*static_cast<const std::function<void()> *>(argument))(); };
    if (!host_run_on_console_stack(bytes, run, const_cast<std::function<void()> *>(&work))) work();
}

}  // namespace

RenderOutcome render_file(const char *host_path, const RenderRequest &request,
                          const RenderSink &sink) {
    RenderOutcome outcome;
    prepare_once();
    // Every render starts on a clear screen, so its text does not depend on
    // what an earlier render in the same process printed.
    console_clear();
    tap_column = 0;
    tap_row = 0;
    render_text = &outcome.console_text;

    std::string path(host_path);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    PlayerCodec *codec = codec_for_file(name.c_str());
    if (codec == nullptr || !host_set_ms0_root(folder.c_str())) {
        render_text = nullptr;
        return outcome;
    }
    outcome.claimed = true;
    current_codec = codec;
    std::string stick_path = "ms0:/" + name;

    on_console_stack(HOST_MAIN_THREAD_STACK, [&] {
        codec->init(0);
        outcome.loaded = codec->load(stick_path.c_str()) != 0;
        if (outcome.loaded) codec->play();
    });
    if (!outcome.loaded) {
        render_text = nullptr;
        return outcome;
    }
    bool go = !request.on_loaded || request.on_loaded();

    // Two halves, as the audio thread keeps them: unwritten frames keep what
    // that half held before.
    static int16_t halves[2][AUDIO_BLOCK_FRAMES * 2];
    memset(halves, 0, sizeof halves);
    on_console_stack(AUDIO_THREAD_STACK, [&] {
        for (long block = 0; go && block < request.blocks; block++) {
            int16_t *half = halves[block & 1];
            AudioFillCallback callback = audio_get_channel_callback(0);
            if (callback != nullptr)
                callback(half, AUDIO_BLOCK_FRAMES);
            else
                memset(half, 0, sizeof halves[0]);
            if (sink) sink(half, AUDIO_BLOCK_FRAMES);
            outcome.blocks_rendered = block + 1;
            if (codec->at_end != nullptr && codec->at_end() == 1) {
                if (outcome.end_block < 0) outcome.end_block = block + 1;
                if (request.until_end) break;
            }
            if (request.go_on && !request.go_on()) go = false;
        }
    });
    on_console_stack(HOST_MAIN_THREAD_STACK, [&] {
        codec->stop();
        codec->end();
    });
    render_text = nullptr;
    return outcome;
}

void render_set_echo(FILE *echo) {
    render_echo = echo;
}
