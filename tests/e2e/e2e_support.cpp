/*
 * Runs the player once from a button script and reduces what it leaves behind to values a test can
 * compare. e2e_run does the run and parses the open trace and the sound capture into an E2eRun;
 * the other helpers build script lines or read that result, the error text or the screen rows.
 * They keep no state between calls beyond the two files in the rig's folder.
 */
#include "e2e_support.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>

#define E2E_WAV_HEADER_BYTES 44  // the host's capture: one plain 44-byte header
#define E2E_SOUND_RATE 44100

static std::vector<E2eOpen> e2e_read_opens(const std::string &path) {
    std::vector<E2eOpen> opens;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // A line is path, tab, resident kB, tab, peak kB; one with fewer than two tabs is skipped.
        // With no tab at all, npos + 1 wraps to 0, so the second search is still valid.
        size_t first = line.find('\t'), second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        E2eOpen open;
        open.path = line.substr(0, first);
        open.rss_kb = atol(line.c_str() + first + 1);
        open.hwm_kb = atol(line.c_str() + second + 1);
        // Only neighbours are merged, and the first open's memory figures are kept. Opens of A, A,
        // B, A give A, B, A, so a list that wraps still shows its first track again.
        if (!opens.empty() && opens.back().path == open.path) continue;
        opens.push_back(open);
    }
    return opens;
}

static std::vector<int16_t> e2e_read_sound(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    if (bytes.size() <= E2E_WAV_HEADER_BYTES) return samples;
    // Whole samples only: 49 bytes leave 5 after the header, which makes 2 samples and drops the
    // odd byte.
    samples.resize((bytes.size() - E2E_WAV_HEADER_BYTES) / 2);
    memcpy(samples.data(), bytes.data() + E2E_WAV_HEADER_BYTES, samples.size() * 2);
    return samples;
}

E2eRun e2e_run(PlayerRig &rig, const std::vector<std::string> &script, int max_vblanks,
               E2eClock clock) {
    std::string sound = rig.file("sound.wav"), trace = rig.file("opens.txt");
    // Without this, a run that dies before writing would be judged by the previous run's files; a
    // missing file reads as empty instead.
    remove(sound.c_str());
    remove(trace.c_str());
    E2eRun run;
    // The rig asks for the virtual clock; a later --clock overrides it.
    std::string options = "--trace-opens '" + trace + "'";
    if (clock == E2E_REAL_CLOCK) options += " --clock real";
    run.status = rig.run(script_lines(script), max_vblanks, "wav:'" + sound + "'", options);
    run.opens = e2e_read_opens(trace);
    run.sound = e2e_read_sound(sound);
    return run;
}

void e2e_hold(std::vector<std::string> &script, int start, const std::string &button, int hold) {
    script.push_back(std::to_string(start) + " press " + button);
    script.push_back(std::to_string(start + hold) + " release " + button);
}

std::vector<std::string> e2e_opened_names(const E2eRun &run) {
    static const std::string music = "ms0:/PSP/MUSIC/";
    std::vector<std::string> names;
    for (const E2eOpen &open : run.opens)
        if (open.path.compare(0, music.size(), music) == 0)
            names.push_back(open.path.substr(music.size()));
    return names;
}

double e2e_level(const E2eRun &run, double from_seconds, double to_seconds) {
    // Rounding to a whole frame before doubling keeps the index even, so the range starts on a
    // frame's first sample: 0.5 s is frame 22050, index 44100.
    size_t from = (size_t)(from_seconds * E2E_SOUND_RATE) * 2;
    size_t to = std::min(run.sound.size(), (size_t)(to_seconds * E2E_SOUND_RATE) * 2);
    if (from >= to) return 0.0;
    double sum = 0.0;
    for (size_t i = from; i < to; i++) sum += (double)run.sound[i] * run.sound[i];
    return sqrt(sum / (double)(to - from));
}

std::string e2e_sanitizer_report(const std::string &stderr_text) {
    // The marks are tried in this order, not by their place in the text.
    static const char *const marks[] = {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer",
                                        "UndefinedBehaviorSanitizer", "runtime error:"};
    for (const char *mark : marks) {
        size_t at = stderr_text.find(mark);
        if (at != std::string::npos) return stderr_text.substr(at, 2000);
    }
    return "";
}

std::string e2e_position_text(const std::vector<std::string> &screen) {
    if (screen.empty() || screen[0].size() <= 58) return "";
    return screen[0].substr(58);
}

bool e2e_screen_has(const std::vector<std::string> &screen, const std::string &text) {
    for (const std::string &row : screen)
        if (row.find(text) != std::string::npos) return true;
    return false;
}
