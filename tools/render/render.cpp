// Offline rendering: the codec's own calls, with its fill callback driven
// through the codec driver by this loop instead of an audio thread.
#include "tools/render/render.h"

#include <stdio.h>
#include <string.h>

#include "host/services/host_thread_stack.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "shell/codec_registry.h"
#include "support/codec_driver.h"

namespace {

// The text the codec prints, laid out as it prints. Written by the codec's
// calls and its callback, which run one after the other.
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
void render_layout(const char *text, size_t length, int column, int row) {
    if (row != tap_row || column < tap_column) {
        render_emit("\n", 1);
        tap_column = 0;
    }
    for (; tap_column < column; tap_column++) render_emit(" ", 1);
    render_emit(text, length);
    tap_column = console_get_x();
    tap_row = console_get_y();
}

}  // namespace

RenderOutcome render_file(const char *host_path, const RenderRequest &request,
                          const RenderSink &sink) {
    RenderOutcome outcome;
    static bool registry_filled = false;
    if (!registry_filled) fill_codec_registry();
    registry_filled = true;
    std::string path(host_path);
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    PlayerCodec *codec = codec_for_file(name.c_str());
    std::string stick_path = codec == nullptr ? "" : fixtures::CodecDriver::stick_path(path);
    if (stick_path.empty()) return outcome;
    outcome.claimed = true;
    current_codec = codec;
    fixtures::CodecDriver driver(*codec);
    // Every render starts on a clear screen, so its text does not depend on
    // what an earlier render in the same process printed.
    console_clear();
    tap_column = 0;
    tap_row = 0;
    render_text = &outcome.console_text;
    fixtures::console_listen(render_layout);

    fixtures::on_console_stack(HOST_MAIN_THREAD_STACK, [&] {
        outcome.loaded = driver.load(stick_path) != 0;
        if (outcome.loaded) codec->play();
    });
    bool go = outcome.loaded && (!request.on_loaded || request.on_loaded());

    // Two halves, as the audio thread keeps them: unwritten frames keep what
    // that half held before.
    static int16_t halves[2][AUDIO_BLOCK_FRAMES * 2];
    memset(halves, 0, sizeof halves);
    if (outcome.loaded) {
        fixtures::on_console_stack(AUDIO_THREAD_STACK, [&] {
            for (long block = 0; go && block < request.blocks; block++) {
                int16_t *half = halves[block & 1];
                driver.fill(half);
                if (sink) sink(half, AUDIO_BLOCK_FRAMES);
                outcome.blocks_rendered = block + 1;
                if (codec->at_end != nullptr && codec->at_end() == 1) {
                    if (outcome.end_block < 0) outcome.end_block = block + 1;
                    if (request.until_end) break;
                }
                if (request.go_on && !request.go_on()) go = false;
            }
        });
        fixtures::on_console_stack(HOST_MAIN_THREAD_STACK, [&] {
            codec->stop();
            codec->end();
        });
    }
    fixtures::console_listen(nullptr);
    render_text = nullptr;
    return outcome;
}

void render_set_echo(FILE *echo) {
    render_echo = echo;
}
