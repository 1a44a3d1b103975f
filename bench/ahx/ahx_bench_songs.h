// What the AHX benchmarks play: twenty corpus songs (both versions, all speed
// multipliers present in the corpus), read straight from the host folder.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// The twenty songs; empty when the corpus folder is absent.
std::vector<std::string> ahx_bench_song_paths(const char *corpus_dir);

// Loads the file into the synthesizer and starts its main song with the
// codec marked as playing, as init, load and play would. False when refused.
bool ahx_bench_start_song(const std::string &path);

// One minute of 1024-frame requests at 44100 frames per second.
constexpr int kAhxBenchFillsPerMinute = 60 * 44100 / 1024;
