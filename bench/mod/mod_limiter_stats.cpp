// How the module output's limiter moves its gain: for each module, the
// codec's output (its driver's fill, as the player runs it) against the
// library's own mix of the same song before any clamp or limit, made again
// by the bare mixer with the codec's settings.
//
// The gain of a frame is the output over that unlimited mix (on the louder
// side, where it is at least 1000 steps; elsewhere the last gain holds).
// Printed per module: the seconds measured, samples the library's float
// output would clamp, output samples at full scale, the share of frames
// limited, the lowest gain, the fast drops (more than 3 dB within 5 ms, per
// minute), the gain's range within 100 ms windows (median and 95th
// percentile of the windows that limit), and its swings of 1 dB or more per
// second.
//
//   mod_limiter_stats [--seconds=S] FILE...
#include <math.h>
#include <mikmod.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/mod/mod_codec.h"
#include "host/services/host_io.h"
#include "platform/audio.h"

namespace {

constexpr int kFrames = 1024;
constexpr int kRate = 44100;

// The mixer's 32-bit frames as the library hands them to its callback.
std::vector<int32_t> *capture_target = nullptr;

void capture(unsigned char *data, size_t frames) {
    if (capture_target == nullptr) return;
    const int32_t *mix = (const int32_t *)data;
    capture_target->insert(capture_target->end(), mix, mix + frames * 2);
}

// Both runs of a song start the library's random effects (random
// vibrato waves, random volume swings) from the same seed.
bool start(const std::string &name) {
    mod_end();
    srandom(1);
    if (mod_init(0) != 0) return false;
    std::string path = "ms0:/" + name;
    return mod_load(path.c_str()) == 1;
}

// The codec's output until the song's end or the time given.
std::vector<int16_t> codec_output(const std::string &name, long max_blocks) {
    std::vector<int16_t> out;
    if (!start(name)) return out;
    mod_play();
    AudioFillCallback fill = audio_get_channel_callback(0);
    static int16_t block[kFrames * 2];
    for (long b = 0; b < max_blocks && mod_at_end() != 1; b++) {
        fill(block, kFrames);
        out.insert(out.end(), block, block + kFrames * 2);
    }
    mod_end();
    return out;
}

// The same song's unlimited output level: the mix shifted as the library's
// float output shifts it, at the codec's level (doubled), in 16-bit steps.
std::vector<float> unlimited_output(const std::string &name, long blocks, long *clamps) {
    std::vector<int32_t> mix;
    std::vector<float> out;
    if (!start(name)) return out;
    capture_target = &mix;
    VC_SetCallback(capture);
    static float scratch[kFrames * 2];
    for (long b = 0; b < blocks; b++) VC_WriteBytes((SBYTE *)scratch, kFrames * 8);
    VC_SetCallback(nullptr);
    capture_target = nullptr;
    mod_end();
    *clamps = 0;
    out.reserve(mix.size());
    for (int32_t x : mix) {
        int32_t y = x >> 5;  // the float output's own shift; 1.0 is 1 << 19
        if (y > (1 << 19) || y < -(1 << 19)) (*clamps)++;
        out.push_back((float)y / 8.0f);
    }
    return out;
}

struct Stats {
    double seconds = 0;
    long clamps = 0, full_scale = 0;
    double limited_share = 0, lowest_db = 0;
    double fast_drops_per_minute = 0;
    double window_range_median = 0, window_range_p95 = 0;
    double swings_per_second = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = (size_t)(p * (double)(v.size() - 1) + 0.5);
    return v[i];
}

Stats measure(const std::vector<int16_t> &out, const std::vector<float> &ref) {
    Stats s;
    size_t frames = std::min(out.size(), ref.size()) / 2;
    s.seconds = (double)frames / kRate;
    std::vector<double> gain_db(frames);
    double last = 0;
    long limited = 0;
    for (size_t f = 0; f < frames; f++) {
        for (int c = 0; c < 2; c++)
            if (out[2 * f + c] >= 32767 || out[2 * f + c] <= -32768) s.full_scale++;
        float l = ref[2 * f], r = ref[2 * f + 1];
        size_t i = fabsf(l) >= fabsf(r) ? 2 * f : 2 * f + 1;
        if (fabsf(ref[i]) >= 1000) {
            double g = out[i] / (double)ref[i];
            last = g > 0 ? 20 * log10(g) : -60;
            if (last > 0) last = 0;
        }
        gain_db[f] = last;
        if (last < -0.01) limited++;
        if (last < s.lowest_db) s.lowest_db = last;
    }
    s.limited_share = frames ? (double)limited / frames : 0;
    // Fast drops: a frame more than 3 dB below the highest gain of the 5 ms
    // before it; frames of one drop count once.
    const size_t drop_window = kRate * 5 / 1000;
    std::deque<size_t> maxima;  // indices of decreasing gains
    long drops = 0;
    bool in_drop = false;
    for (size_t f = 0; f < frames; f++) {
        while (!maxima.empty() && gain_db[maxima.back()] <= gain_db[f]) maxima.pop_back();
        maxima.push_back(f);
        while (maxima.front() + drop_window < f) maxima.pop_front();
        bool dropping = gain_db[f] < gain_db[maxima.front()] - 3;
        if (dropping && !in_drop) drops++;
        in_drop = dropping;
    }
    s.fast_drops_per_minute = s.seconds > 0 ? drops / (s.seconds / 60) : 0;
    // Range within 100 ms windows that limit at all.
    std::vector<double> ranges;
    const size_t window = kRate / 10;
    for (size_t w = 0; w + window <= frames; w += window) {
        auto [lo, hi] = std::minmax_element(gain_db.begin() + w, gain_db.begin() + w + window);
        if (*lo < -0.01) ranges.push_back(*hi - *lo);
    }
    s.window_range_median = percentile(ranges, 0.5);
    s.window_range_p95 = percentile(ranges, 0.95);
    // Swings: the gain falls at least 1 dB from a high and rises again at
    // least 1 dB from the low that follows.
    long swings = 0;
    bool rising = true;
    double extreme = 0;
    for (size_t f = 0; f < frames; f++) {
        double g = gain_db[f];
        if (rising) {
            if (g > extreme)
                extreme = g;
            else if (g < extreme - 1)
                rising = false, extreme = g;
        } else {
            if (g < extreme)
                extreme = g;
            else if (g > extreme + 1)
                rising = true, extreme = g, swings++;
        }
    }
    s.swings_per_second = s.seconds > 0 ? swings / s.seconds : 0;
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 60;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = atof(argv[i] + 10);
        else if (argv[i][0] == '-') {
            fprintf(stderr, "usage: mod_limiter_stats [--seconds=S] FILE...\n");
            return 2;
        } else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        fprintf(stderr, "usage: mod_limiter_stats [--seconds=S] FILE...\n");
        return 2;
    }
    long max_blocks = (long)(seconds * kRate / kFrames);
    // Every codec run first: the unlimited runs take the mixer's callback.
    std::vector<std::vector<int16_t>> outputs;
    for (const std::string &file : files) {
        std::filesystem::path path(file);
        if (!host_set_ms0_root(path.parent_path().empty() ? "." : path.parent_path().c_str())) {
            outputs.emplace_back();
            continue;
        }
        outputs.push_back(codec_output(path.filename().string(), max_blocks));
    }
    printf("%-24s %6s %7s %6s %8s %8s %9s %9s %9s %8s\n", "module", "secs", "clamps", "full",
           "limited", "lowest", "drops/min", "range50", "range95", "swings/s");
    for (size_t i = 0; i < files.size(); i++) {
        std::filesystem::path path(files[i]);
        if (outputs[i].empty()) {
            printf("%-24s (not loaded)\n", path.filename().c_str());
            continue;
        }
        host_set_ms0_root(path.parent_path().empty() ? "." : path.parent_path().c_str());
        long clamps = 0;
        std::vector<float> ref = unlimited_output(path.filename().string(),
                                                  (long)(outputs[i].size() / 2 / kFrames), &clamps);
        Stats s = measure(outputs[i], ref);
        s.clamps = clamps;
        printf("%-24s %6.1f %7ld %6ld %7.1f%% %6.1fdB %9.1f %7.2fdB %7.2fdB %8.2f\n",
               path.filename().c_str(), s.seconds, s.clamps, s.full_scale, 100 * s.limited_share,
               s.lowest_db, s.fast_drops_per_minute, s.window_range_median, s.window_range_p95,
               s.swings_per_second);
    }
    return 0;
}
