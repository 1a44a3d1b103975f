/*
 * Prepares fixture folders through the shell, synthesises test signals, moves samples to and from
 * files, and measures how closely two decodes agree. Shell commands go through run, which reports
 * only success or failure, and paths inside them through quote. The measuring functions expect
 * interleaved stereo, two samples per frame, so sound with another channel count passes through
 * to_stereo first. best_shift and snr_db share one sign convention, ours[i + shift] against
 * reference[i], so the result of the first can be handed straight to the second.
 */
#include "fixtures.h"

#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

namespace fixtures {

std::string work_dir(const std::string &base, const std::string &name) {
    std::string dir = base + "/" + name;
    run("mkdir -p " + quote(dir));
    return dir;
}

static std::string read_text(const std::string &path) {
    std::vector<unsigned char> bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string shared_dir(const std::string &base, const std::string &name, const std::string &recipe,
                       const std::function<bool(const std::string &dir)> &make) {
    std::string dir = base + "/" + name, stamp = dir + "/.recipe";
    // The stamp is written last, so a folder holding it is whole.
    if (read_text(stamp) == recipe) return dir;
    run("mkdir -p " + quote(base));
    // The lock file lies beside the folder, not in it, because the folder itself is deleted and
    // replaced while the lock is held.
    int lock = open((dir + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) close(lock);
        return "";
    }
    // Another process may have made it while this one waited.
    bool ok = read_text(stamp) == recipe;
    if (!ok) {
        // Built under the same base, so the final rename stays within one directory and swaps the
        // folder in as a single step.
        std::string building = dir + ".building." + std::to_string(getpid());
        run("rm -rf " + quote(building) + " && mkdir -p " + quote(building));
        // The order matters: the stamp is written only after make succeeds, and the old folder is
        // removed only once the new one is complete. That removal has to precede rename, which
        // cannot replace a directory that still has files in it.
        ok =
            make(building) && write_bytes(building + "/.recipe",
                                          std::vector<unsigned char>(recipe.begin(), recipe.end()));
        // What is there was made by another recipe or left by an interrupted run.
        ok = ok && run("rm -rf " + quote(dir)) && rename(building.c_str(), dir.c_str()) == 0;
        if (!ok) run("rm -rf " + quote(building));
    }
    // Closing the descriptor releases the flock, so a waiting process goes on to its own stamp
    // check.
    close(lock);
    return ok ? dir : "";
}

namespace {
// Removes its folder when the static object in scratch_dir is destroyed at normal process exit. An
// unset name is skipped.
struct Scratch {
    std::string dir;
    ~Scratch() {
        if (!dir.empty()) run("rm -rf " + quote(dir));
    }
};
}  // namespace

std::string scratch_dir(const std::string &base) {
    static Scratch scratch;
    // Only the first call's base counts; later calls return the same folder whatever base they
    // pass. The process id keeps parallel test processes apart.
    if (scratch.dir.empty()) scratch.dir = work_dir(base, "scratch." + std::to_string(getpid()));
    return scratch.dir;
}

std::string quote(const std::string &text) {
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string reopened: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool run(const std::string &command) {
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool have_tool(const char *name) {
    return run(std::string("command -v ") + name);
}

Samples tones(int rate, int channels, double seconds) {
    size_t frames = (size_t)(seconds * rate);
    Samples samples(frames * channels);
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / rate;
        // The swell moves between 0.2 and 0.9 and the two partials sum to at most 0.9, so peaks
        // stay within 0.9 * 0.9 * 20000 = 16200, well inside 16 bits. Channel 0 has its base at
        // 220 Hz, channel 1 at 330 Hz.
        double swell = 0.55 + 0.35 * sin(2 * M_PI * 0.7 * t);
        for (int c = 0; c < channels; c++) {
            double base = 220.0 * (1 + c * 0.5);
            double value = 0.6 * sin(2 * M_PI * base * t) + 0.3 * sin(2 * M_PI * base * 2.01 * t);
            samples[i * channels + c] = (int16_t)lrint(value * swell * 20000);
        }
    }
    return samples;
}

// The amplitude is in sample units, so it has to stay within 32767 for the cast to int16_t to hold
// the value.
Samples sine(int rate, int channels, double seconds, double frequency, double amplitude) {
    size_t frames = (size_t)(seconds * rate);
    Samples samples(frames * channels);
    for (size_t i = 0; i < frames; i++) {
        int16_t value = (int16_t)lrint(amplitude * sin(2 * M_PI * frequency * i / rate));
        for (int c = 0; c < channels; c++) samples[i * channels + c] = value;
    }
    return samples;
}

static void put16(std::vector<unsigned char> &out, unsigned value) {
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}

// Low half first, and put16 writes the low byte first, so 0x12345678 comes out as 78 56 34 12
// whatever the host's byte order.
static void put32(std::vector<unsigned char> &out, unsigned long value) {
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}

bool write_wav(const std::string &path, int rate, int channels, const Samples &samples) {
    std::vector<unsigned char> out;
    unsigned long data_bytes = samples.size() * 2;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte chunk header: 16 bytes of samples give 52 here and a
    // file of 60 bytes.
    put32(out, 36 + data_bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, channels);
    put32(out, rate);
    put32(out, (unsigned long)rate * channels * 2);
    put16(out, channels * 2);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, data_bytes);
    for (int16_t sample : samples) put16(out, (uint16_t)sample);
    return write_bytes(path, out);
}

std::vector<unsigned char> read_bytes(const std::string &path) {
    std::vector<unsigned char> bytes;
    FILE *in = fopen(path.c_str(), "rb");
    if (in == nullptr) return bytes;
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(in);
    return bytes;
}

bool write_bytes(const std::string &path, const std::vector<unsigned char> &bytes) {
    FILE *out = fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose stands on the left so that the file is closed even after a short write. Its result
    // counts too, since buffered bytes may fail to reach the disk only then.
    return fclose(out) == 0 && ok;
}

// Joins byte pairs low byte first, so FE FF reads as -2; an odd byte at the end is dropped.
Samples read_raw(const std::string &path) {
    std::vector<unsigned char> bytes = read_bytes(path);
    Samples samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = (int16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

Samples to_stereo(const Samples &samples, int channels) {
    if (channels == 2) return samples;
    size_t frames = samples.size() / channels;
    Samples stereo(frames * 2);
    for (size_t i = 0; i < frames; i++) {
        stereo[2 * i] = samples[i * channels];
        // With more than two channels the first two are kept and the rest dropped, without any
        // downmix.
        stereo[2 * i + 1] = samples[i * channels + (channels == 1 ? 0 : 1)];
    }
    return stereo;
}

// Converted to double before multiplying, because two full-scale products add up to 2^31, which
// overflows a 32-bit int.
static double frame_product(const Samples &a, size_t ia, const Samples &b, size_t ib) {
    return (double)a[2 * ia] * b[2 * ib] + (double)a[2 * ia + 1] * b[2 * ib + 1];
}

long best_shift(const Samples &ours, const Samples &reference, long max_shift) {
    const size_t window = 4096;
    size_t ref_frames = reference.size() / 2, our_frames = ours.size() / 2;
    // The loudest stretch of the reference's first few seconds anchors the search.
    size_t start = (size_t)max_shift, best_start = start;
    double best_energy = -1;
    for (size_t at = start; at + window + max_shift < ref_frames && at < 200000; at += window / 2) {
        double energy = 0;
        for (size_t i = at; i < at + window; i += 4)
            energy += frame_product(reference, i, reference, i);
        if (energy > best_energy) best_energy = energy, best_start = at;
    }
    long best = 0;
    double best_score = -2;
    for (long shift = -max_shift; shift <= max_shift; shift++) {
        double cross = 0, power = 0;
        for (size_t i = best_start; i < best_start + window && i < ref_frames; i++) {
            long j = (long)i + shift;
            if (j < 0 || (size_t)j >= our_frames) continue;
            cross += frame_product(ours, (size_t)j, reference, i);
            power += frame_product(ours, (size_t)j, ours, (size_t)j);
        }
        // Dividing by the root of our own power keeps a merely louder stretch of ours from
        // outscoring the matching one. The reference's power is left out because its window is the
        // same for each shift. On equal scores the lowest shift stays.
        double score = power > 0 ? cross / sqrt(power) : -1;
        if (score > best_score) best_score = score, best = shift;
    }
    return best;
}

double snr_db(const Samples &ours, const Samples &reference, long shift, size_t frames) {
    double signal = 0, noise = 0;
    size_t our_frames = ours.size() / 2;
    for (size_t i = 0; i < frames && 2 * i + 1 < reference.size(); i++) {
        long j = (long)i + shift;
        for (int c = 0; c < 2; c++) {
            double r = reference[2 * i + c];
            // Frames we lack count as silence, so missing sound lowers the ratio instead of being
            // skipped.
            double o = j >= 0 && (size_t)j < our_frames ? ours[2 * (size_t)j + c] : 0;
            signal += r * r;
            noise += (r - o) * (r - o);
        }
    }
    if (noise == 0) return INFINITY;
    // A power ratio: a constant 1000 that is off by 10 throughout gives 1000000 / 100, or 40 dB.
    return 10 * log10(signal / noise);
}

Samples slice(const Samples &stereo, size_t first_frame, size_t frames) {
    // Clipping the start first keeps the range from running backwards. From 10 frames, a start of
    // 8 and a count of 5 give 2 frames; a start of 12 gives none.
    first_frame = std::min(first_frame, stereo.size() / 2);
    size_t last = std::min(first_frame + frames, stereo.size() / 2);
    return Samples(stereo.begin() + first_frame * 2, stereo.begin() + last * 2);
}

// Trims from the end and stops at the first frame with either channel nonzero, so silence inside
// the track still counts.
size_t sounding_frames(const Samples &stereo) {
    size_t frames = stereo.size() / 2;
    while (frames > 0 && stereo[2 * frames - 2] == 0 && stereo[2 * frames - 1] == 0) frames--;
    return frames;
}

}  // namespace fixtures
