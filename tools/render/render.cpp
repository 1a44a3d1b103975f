// Offline rendering: the codec's own calls, with its fill callback driven
// directly by this loop instead of an audio thread.
#include "tools/render/render.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "host/sce/host_io.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "shell/codec_registry.h"

namespace {

constexpr long kDefaultSeconds = 30;
constexpr long kUntilEndBoundSeconds = 3600;   // --until-end never runs longer than this
constexpr double kLongestSeconds = 24 * 3600;  // keeps the block count a sound number

// The text the codec prints, collected by the console's print tap. Written on
// the rendering thread only (the codec prints from its calls and its callback).
std::string *render_text = nullptr;
bool render_echo = false;

// Where the text tapped so far has left the console's cursor, so that a jump
// of the cursor between two prints can be laid out as on the screen.
int tap_column = 0;
int tap_row = 0;

void render_emit(const char *text, size_t length) {
    if (render_text != nullptr) render_text->append(text, length);
    if (render_echo) fwrite(text, 1, length, stdout);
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

long blocks_for_seconds(double seconds) {
    double frames = seconds * AUDIO_SAMPLE_RATE;
    return (long)((frames + AUDIO_BLOCK_FRAMES - 1) / AUDIO_BLOCK_FRAMES);
}

void prepare_once() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    fill_codec_registry();
    console_init();
    console_set_print_tap(render_tap);
}

void put_le16(FILE *out, unsigned value) {
    fputc(value & 0xFF, out);
    fputc((value >> 8) & 0xFF, out);
}

void put_le32(FILE *out, unsigned long value) {
    put_le16(out, value & 0xFFFF);
    put_le16(out, (value >> 16) & 0xFFFF);
}

void write_wav_header(FILE *out, unsigned long data_bytes) {
    fwrite("RIFF", 1, 4, out);
    put_le32(out, 36 + data_bytes);
    fwrite("WAVEfmt ", 1, 8, out);
    put_le32(out, 16);
    put_le16(out, 1);  // PCM
    put_le16(out, 2);  // stereo
    put_le32(out, AUDIO_SAMPLE_RATE);
    put_le32(out, AUDIO_SAMPLE_RATE * 4);
    put_le16(out, 4);
    put_le16(out, 16);
    fwrite("data", 1, 4, out);
    put_le32(out, data_bytes);
}

bool ends_with(const char *text, const char *suffix) {
    size_t a = strlen(text), b = strlen(suffix);
    return a >= b && strcmp(text + a - b, suffix) == 0;
}

int usage() {
    fprintf(stderr,
            "usage: sonavel render FILE [--seconds S | --blocks N] [--until-end] "
            "[-o OUT.wav|OUT.raw]\n"
            "       sonavel info FILE\n");
    return 2;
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

    codec->init(0);
    outcome.loaded = codec->load(stick_path.c_str()) != 0;
    if (!outcome.loaded) {
        render_text = nullptr;
        return outcome;
    }
    if (request.call_play) codec->play();

    // Two halves, as the audio thread keeps them: unwritten frames keep what
    // that half held before.
    static int16_t halves[2][AUDIO_BLOCK_FRAMES * 2];
    memset(halves, 0, sizeof halves);
    for (long block = 0; block < request.blocks; block++) {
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
    }
    codec->stop();
    codec->end();
    render_text = nullptr;
    return outcome;
}

int render_command_main(int argc, char **argv) {
    if (argc < 2) return usage();
    bool info = strcmp(argv[0], "info") == 0;
    const char *file = nullptr;
    const char *output = nullptr;
    RenderRequest request;
    double seconds = kDefaultSeconds;
    bool seconds_given = false;
    long blocks = -1;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        bool has_value = i + 1 < argc;
        if (!info && strcmp(arg, "--seconds") == 0 && has_value) {
            char *end = nullptr;
            seconds = strtod(argv[++i], &end);
            if (*end != '\0' || !(seconds >= 0 && seconds <= kLongestSeconds)) return usage();
            seconds_given = true;
        } else if (!info && strcmp(arg, "--blocks") == 0 && has_value) {
            char *end = nullptr;
            blocks = strtol(argv[++i], &end, 10);
            if (*end != '\0' || blocks < 0) return usage();
        } else if (!info && strcmp(arg, "--until-end") == 0) {
            request.until_end = true;
        } else if (!info && strcmp(arg, "-o") == 0 && has_value) {
            output = argv[++i];
        } else if (arg[0] == '-' || file != nullptr) {
            return usage();
        } else {
            file = arg;
        }
    }
    if (file == nullptr) return usage();
    if (info) {
        request.blocks = 0;
        request.call_play = false;
    } else if (blocks >= 0) {
        request.blocks = blocks;
    } else if (request.until_end && !seconds_given) {
        request.blocks = blocks_for_seconds(kUntilEndBoundSeconds);
    } else {
        request.blocks = blocks_for_seconds(seconds);
    }

    FILE *out = nullptr;
    bool wav = false;
    struct stat input_info, output_info;
    if (output != nullptr && stat(file, &input_info) == 0 && stat(output, &output_info) == 0 &&
        input_info.st_dev == output_info.st_dev && input_info.st_ino == output_info.st_ino) {
        // Opening it for writing would empty the track before it is read.
        fprintf(stderr, "sonavel: %s is the file being rendered\n", output);
        return 1;
    }
    if (output != nullptr) {
        wav = !ends_with(output, ".raw");
        out = fopen(output, "wb");
        if (out == nullptr) {
            fprintf(stderr, "sonavel: cannot write %s: %s\n", output, strerror(errno));
            return 1;
        }
        if (wav) write_wav_header(out, 0);  // sizes filled in at the end
    }
    unsigned long data_bytes = 0;
    RenderSink sink;
    if (out != nullptr) {
        sink = [&](const int16_t *frames, size_t frame_count) {
            for (size_t i = 0; i < frame_count * 2; i++) put_le16(out, (uint16_t)frames[i]);
            data_bytes += frame_count * 4;
        };
    }

    render_echo = true;
    RenderOutcome outcome = render_file(file, request, sink);
    render_echo = false;
    fflush(stdout);
    if (out != nullptr) {
        if (wav) {
            fseek(out, 0, SEEK_SET);
            // The header's sizes are 32-bit: a longer capture says the largest.
            write_wav_header(out, std::min(data_bytes, 0xFFFFFFFFul - 36));
        }
        fclose(out);
    }
    if (!outcome.claimed) {
        fprintf(stderr, "sonavel: no codec plays %s\n", file);
        return 1;
    }
    if (!outcome.loaded) {
        fprintf(stderr, "sonavel: cannot load %s\n", file);
        return 1;
    }
    if (!info)
        fprintf(stderr, "sonavel: %ld blocks rendered%s\n", outcome.blocks_rendered,
                outcome.end_block >= 0 ? ", track ended" : "");
    return 0;
}
