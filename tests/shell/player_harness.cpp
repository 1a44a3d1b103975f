/*
 * Gives each test its own directory holding the memory stick, script, call log, error text and
 * screen dumps. Tracks are added first; run() then blocks until the player exits, and calls(),
 * loads() and screen() read the files it left, afresh on each call. The free functions work at
 * both ends: tap() and script_lines() build the script, shown_cursor() and screen_pixels()
 * interpret the dumps.
 */
#include "player_harness.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

PlayerRig::PlayerRig(const std::string &program) : program_(program) {
    char pattern[] = "/tmp/sonavel-player-XXXXXX";
    root_ = mkdtemp(pattern);
    std::string command = "mkdir -p '" + root_ + "/ms0/PSP/MUSIC'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "could not make " << root_;
}

PlayerRig::~PlayerRig() {
    std::string command = "rm -rf '" + root_ + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << root_;
}

void PlayerRig::add_track(const std::string &path, const std::string &words) const {
    std::string full = root_ + "/ms0/PSP/MUSIC/" + path;
    std::string folder = full.substr(0, full.rfind('/'));
    std::string command = "mkdir -p '" + folder + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "could not make " << folder;
    std::ofstream(full) << words << "\n";
}

// A file that cannot be opened gives an empty string, which is how an unwritten dump or log
// becomes an empty list.
static std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int PlayerRig::run(const std::string &script, int max_vblanks, const std::string &audio,
                   const std::string &options) {
    std::ofstream(file("script.txt")) << script;
    // Without this, a run that logs nothing would show the calls of the run before it.
    unlink(file("calls.log").c_str());
    // The cd makes relative dump names land in root_, where screen() looks. options stays unquoted
    // so the shell splits it into separate arguments. A player that hangs is ended after 120
    // seconds, and timeout then reports 124.
    std::string command = "cd '" + root_ + "' && SONAVEL_TEST_CODEC_LOG='" + file("calls.log") +
                          "' timeout 120 " SONAVEL_TEST_RUN "'" + program_ +
                          "' --ui headless --clock virtual --audio " + audio + " --ms0 '" + root_ +
                          "/ms0' --script '" + file("script.txt") + "' --max-vblanks " +
                          std::to_string(max_vblanks) + " " + options + " 2>'" +
                          file("stderr.txt") + "' >/dev/null";
    int status = system(command.c_str());
    stderr_ = read_file(file("stderr.txt"));
    // Death by signal maps to 128 plus its number, as shells do, so it cannot pass for exit status
    // 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

static std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> PlayerRig::calls() const {
    return split_lines(read_file(file("calls.log")));
}

std::vector<std::string> PlayerRig::loads() const {
    static const std::string prefix = "load ms0:/PSP/MUSIC/";
    std::vector<std::string> tracks;
    for (const std::string &call : calls()) {
        size_t at = call.find(prefix);
        if (at != std::string::npos) tracks.push_back(call.substr(at + prefix.size()));
    }
    return tracks;
}

std::vector<std::string> PlayerRig::screen(const std::string &name) const {
    std::vector<std::string> rows = split_lines(read_file(file(name)));
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    for (std::string &row : rows) row.erase(row.find_last_not_of(' ') + 1);
    return rows;
}

int shown_cursor(const std::vector<std::string> &screen) {
    for (const std::string &row : screen)
        if (row.compare(0, 3, "-> ") == 0) return atoi(row.c_str() + 3);
    return -1;
}

std::string script_lines(const std::vector<std::string> &lines) {
    std::string script;
    for (const std::string &line : lines) script += line + "\n";
    return script;
}

// Each tap takes four vblanks: from 5, two taps press at 5 and 9, release at 7 and 11, and return
// 13, so calls can be chained.
int tap(std::vector<std::string> &lines, int start, const std::string &button, int n) {
    int vblank = start;
    for (int i = 0; i < n; i++) {
        lines.push_back(std::to_string(vblank) + " press " + button);
        lines.push_back(std::to_string(vblank + 2) + " release " + button);
        vblank += 4;
    }
    return vblank;
}

// Reads the host's own dumps only: one IDAT chunk, 8-bit RGB, no row filters.
std::vector<uint32_t> screen_pixels(const std::string &png_path) {
    // Each row is one filter byte plus 480 RGB triples, 1441 bytes.
    const size_t width = 480, height = 272, row_bytes = 1 + width * 3;
    std::string png = read_file(png_path);
    size_t at = png.find("IDAT");
    // The chunk's big-endian length sits in the four bytes before its name, so a match nearer the
    // start has none.
    if (at == std::string::npos || at < 4) return {};
    const unsigned char *length_bytes = reinterpret_cast<const unsigned char *>(&png[at - 4]);
    size_t length = (size_t)length_bytes[0] << 24 | length_bytes[1] << 16 | length_bytes[2] << 8 |
                    length_bytes[3];
    if (at + 4 + length > png.size()) return {};
    std::vector<unsigned char> raw(row_bytes * height);
    uLongf raw_size = raw.size();
    // The size must match exactly; a shorter image would leave zeroed rows that read as black.
    if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef *>(&png[at + 4]), length) !=
            Z_OK ||
        raw_size != raw.size())
        return {};
    std::vector<uint32_t> pixels;
    for (size_t y = 0; y < height; y++) {
        const unsigned char *line = &raw[y * row_bytes];
        if (line[0] != 0) return {};
        for (size_t x = 0; x < width; x++)
            pixels.push_back((uint32_t)line[1 + 3 * x] << 16 | line[2 + 3 * x] << 8 |
                             line[3 + 3 * x]);
    }
    return pixels;
}
