// `sonavel render` and `sonavel info`: the arguments, the output opened only
// once the track has loaded, a stop at the next block on Ctrl-C or SIGTERM,
// and messages that say what went wrong.
#include <ctype.h>
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "host/run/host_memory.h"
#include "platform/audio.h"
#include "tools/render/render.h"
#include "tools/render/render_output.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kFailedStatus = 1;
constexpr long kDefaultSeconds = 30;
constexpr long kUntilEndBoundSeconds = 3600;  // --until-end never runs longer than this
constexpr long kLongestSeconds = 24 * 3600;   // keeps the block count a sound number
constexpr long kLongestBlocks =
    (long)(((int64_t)kLongestSeconds * AUDIO_SAMPLE_RATE + AUDIO_BLOCK_FRAMES - 1) /
           AUDIO_BLOCK_FRAMES);

// Set by the signal handlers, read by the render loop after each block.
volatile sig_atomic_t command_signal = 0;

void note_signal(int number) {
    command_signal = number;
}

long blocks_for_seconds(double seconds) {
    double frames = seconds * AUDIO_SAMPLE_RATE;
    return (long)((frames + AUDIO_BLOCK_FRAMES - 1) / AUDIO_BLOCK_FRAMES);
}

int usage(const std::string &problem) {
    if (!problem.empty()) fprintf(stderr, "sonavel: %s\n", problem.c_str());
    fprintf(stderr,
            "usage: sonavel render FILE [--seconds S | --blocks N] [--until-end] "
            "[-o OUT.wav|OUT.raw|-]\n"
            "                           [--memory BYTES]\n"
            "       sonavel info FILE [--memory BYTES]\n");
    return kUsageStatus;
}

int failed(const std::string &problem) {
    fprintf(stderr, "sonavel: %s\n", problem.c_str());
    return kFailedStatus;
}

bool parse_seconds(const char *text, double *seconds) {
    if (*text == '\0' || isspace((unsigned char)*text)) return false;
    char *end = nullptr;
    errno = 0;
    double value = strtod(text, &end);
    if (*end != '\0' || errno == ERANGE || !(value >= 0 && value <= kLongestSeconds)) return false;
    *seconds = value;
    return true;
}

// Digits only: no sign, no space, no overflow.
bool parse_blocks(const char *text, long *blocks) {
    if (*text == '\0') return false;
    long value = 0;
    for (const char *digit = text; *digit != '\0'; digit++) {
        if (*digit < '0' || *digit > '9') return false;
        value = value * 10 + (*digit - '0');
        if (value > kLongestBlocks) return false;
    }
    *blocks = value;
    return true;
}

// Why a track cannot be read at all, before any codec sees it ("" if it can).
std::string input_problem(const char *file) {
    struct stat info;
    if (stat(file, &info) != 0)
        return std::string(file) + ": " + (errno == ENOENT ? "no such file" : strerror(errno));
    if (S_ISDIR(info.st_mode)) return std::string(file) + ": is a folder";
    if (!S_ISREG(info.st_mode)) return std::string(file) + ": not a regular file";
    return "";
}

bool same_file(const char *a, const char *b) {
    struct stat one, other;
    return stat(a, &one) == 0 && stat(b, &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

void catch_stops() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C ends the program at once; writes in progress go on.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that went away is reported as a failed write.
    signal(SIGPIPE, SIG_IGN);
}

// What the arguments ask for.
struct RenderCommand {
    bool info = false;
    const char *name = "render";  // the command, as the messages name it
    const char *file = nullptr;
    const char *output_name = nullptr;  // null: no output
    bool until_end = false;
    double seconds = kDefaultSeconds;
    bool seconds_given = false;
    long blocks = -1;          // -1: none given
    size_t memory = SIZE_MAX;  // --memory's bound (SIZE_MAX: none)
};

// Reads the arguments (argv[0] is the command's name); "" when they make a
// command, else the problem, for the usage text.
std::string parse_command(int argc, char **argv, RenderCommand *command) {
    bool info = strcmp(argv[0], "info") == 0;
    command->info = info;
    command->name = info ? "info" : "render";
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool takes_value = arg == "--seconds" || arg == "--blocks" || arg == "-o";
        if ((arg == "--memory" || (!info && takes_value)) && value == nullptr)
            return arg + " needs a value";
        if (!info && arg == "--seconds") {
            i++;
            if (!parse_seconds(value, &command->seconds))
                return std::string("--seconds takes a number from 0 to ") +
                       std::to_string(kLongestSeconds) + ", not '" + value + "'";
            command->seconds_given = true;
        } else if (!info && arg == "--blocks") {
            i++;
            if (!parse_blocks(value, &command->blocks))
                return std::string("--blocks takes a whole number from 0 to ") +
                       std::to_string(kLongestBlocks) + ", not '" + value + "'";
        } else if (!info && arg == "--until-end") {
            command->until_end = true;
        } else if (!info && arg == "-o") {
            command->output_name = argv[++i];
            RenderOutputKind kind;
            if (!render_output_kind(command->output_name, &kind))
                return std::string(
                           "-o takes a file ending in .wav or .raw (or - for a WAV "
                           "stream on standard output, or a device), not '") +
                       command->output_name + "'";
        } else if (arg == "--memory") {
            std::string error;
            if (!host_memory_parse(argv[++i], &command->memory, &error)) return error;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option '" + arg + "' for " + command->name;
        } else if (command->file != nullptr) {
            return std::string(command->name) + " takes one file, not '" + command->file +
                   "' and '" + arg + "'";
        } else {
            command->file = argv[i];
        }
    }
    if (command->file == nullptr) return std::string(command->name) + " needs a file";
    if (command->seconds_given && command->blocks >= 0)
        return "give --seconds or --blocks, not both";
    return "";
}

// The requests of 1024 frames the command makes.
long requested_blocks(const RenderCommand &command) {
    // One block, to no output: a codec that learns its stream's layout from
    // the first decoded frame (MP3) prints it there.
    if (command.info) return 1;
    if (command.blocks >= 0) return command.blocks;
    if (command.until_end && !command.seconds_given)
        return blocks_for_seconds(kUntilEndBoundSeconds);
    return blocks_for_seconds(command.seconds);
}

// Renders as the command asks; the process's exit status.
int run_command(const RenderCommand &command) {
    if (command.memory != SIZE_MAX) host_memory_set_limit(command.memory);
    const char *file = command.file;
    const char *output_name = command.output_name;
    RenderRequest request;
    request.until_end = command.until_end;
    request.blocks = requested_blocks(command);

    std::string problem = input_problem(file);
    if (!problem.empty()) return failed(problem);
    bool to_stdout = output_name != nullptr && strcmp(output_name, "-") == 0;
    if (output_name != nullptr && !to_stdout && same_file(file, output_name))
        // Opening it for writing would empty the track before it is read.
        return failed(std::string(output_name) + " is the file being rendered");

    // Opened only once the track has loaded: a track that fails to load
    // leaves an existing output untouched.
    RenderOutput output;
    bool opened = false;
    RenderSink sink;
    if (output_name != nullptr) {
        request.on_loaded = [&] { return opened = render_output_open(&output, output_name); };
        sink = [&](const int16_t *frames, size_t frame_count) {
            render_output_block(&output, frames, frame_count);
        };
    }
    request.go_on = [&] { return command_signal == 0 && output.error.empty(); };
    catch_stops();

    // The codec's text goes to standard output, unless the sound does.
    FILE *text = to_stdout ? stderr : stdout;
    render_set_echo(text);
    RenderOutcome outcome = render_file(file, request, sink);
    render_set_echo(nullptr);
    // The summary below starts a line of its own.
    if (!outcome.console_text.empty() && outcome.console_text.back() != '\n') fputc('\n', text);
    fflush(text);
    bool closed = !opened || render_output_close(&output);
    if (host_memory_limit() != SIZE_MAX)
        fprintf(stderr, "sonavel: heap peak %zu bytes of %zu\n", host_memory_peak(),
                host_memory_limit());

    if (!outcome.claimed) return failed(std::string("no codec plays ") + file);
    if (!outcome.loaded) return failed(std::string("cannot load ") + file);
    if (!output.error.empty() || !closed) return failed(output.error);
    if (command.info) return 0;
    fprintf(stderr, "sonavel: %ld blocks rendered%s%s\n", outcome.blocks_rendered,
            outcome.end_block >= 0 ? ", track ended" : "",
            command_signal != 0
                ? (command_signal == SIGINT ? ", stopped by Ctrl-C" : ", stopped by SIGTERM")
                : "");
    return command_signal != 0 ? 128 + command_signal : 0;
}

}  // namespace

int render_command_main(int argc, char **argv) {
    RenderCommand command;
    std::string problem = parse_command(argc, argv, &command);
    if (!problem.empty()) return usage(problem);
    return run_command(command);
}
