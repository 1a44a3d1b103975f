// Fixture making for the MP3 and Ogg Vorbis tests, benchmark and demo: test
// signals written as WAV files, Debian's encoders and reference decoders run
// on them, and the comparisons of decoded sound.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "samples.h"  // Samples: interleaved signed 16-bit samples

namespace fixtures {

// A folder for generated files (created on first use).
std::string work_dir(const std::string &base, const std::string &name);
// A folder of fixtures shared by every test process and kept between runs
// while `recipe` (what makes it: SONAVEL_FIXTURE_RECIPE of the build's
// "fixture_recipe.h") stays the same; a folder made by another recipe is
// made again. `make` fills a private folder, which is then renamed into
// place under a lock, so tests running in parallel never see half of it and
// make it once. Empty when `make` fails.
std::string shared_dir(const std::string &base, const std::string &name, const std::string &recipe,
                       const std::function<bool(const std::string &dir)> &make);
// A folder private to this process for files a test writes, removed at exit.
std::string scratch_dir(const std::string &base);

// True when the program is on the PATH.
bool have_tool(const char *name);
// Runs a shell command with its output discarded; true when it exits with 0.
bool run(const std::string &command);
// The text quoted for the shell.
std::string quote(const std::string &text);

// A musical test signal: each channel its own pair of partials under a slow
// swell, so every channel is told apart and no stretch is silent.
Samples tones(int rate, int channels, double seconds);
// A pure sine on every channel.
Samples sine(int rate, int channels, double seconds, double frequency, double amplitude);

bool write_wav(const std::string &path, int rate, int channels, const Samples &samples);
// The whole file as native-order signed 16-bit samples (empty if unreadable).
Samples read_raw(const std::string &path);
std::vector<unsigned char> read_bytes(const std::string &path);
bool write_bytes(const std::string &path, const std::vector<unsigned char> &bytes);

// Stereo frames from `channels` interleaved channels, a single one doubled.
Samples to_stereo(const Samples &samples, int channels);

// The shift s for which ours[i + s] best matches reference[i] (frames of
// stereo samples), searched in [-max_shift, max_shift] over a window where
// the reference carries sound.
long best_shift(const Samples &ours, const Samples &reference, long max_shift);
// Signal-to-noise ratio in dB of ours against the reference over `frames`
// stereo frames, ours shifted by `shift`; +inf when they are equal.
double snr_db(const Samples &ours, const Samples &reference, long shift, size_t frames);
// `frames` stereo frames from `first_frame` on (fewer at the end).
Samples slice(const Samples &stereo, size_t first_frame, size_t frames);
// Frames up to and including the last one that is not silent.
size_t sounding_frames(const Samples &stereo);

}  // namespace fixtures
