#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Captures named for this process, so runs of the suite side by side (two
// build folders on one machine) never write each other's files.
std::string capture_path(const char *name) {
    return std::string(testing::TempDir()) + "sonavel-" + std::to_string(getpid()) + "-" + name;
}

std::vector<int16_t> run_probe(const std::string &wav) {
    std::string command = SONAVEL_TEST_RUN + std::string(AUDIO_PROBE) +
                          " --ui headless --clock virtual --audio wav:" + wav + " > /dev/null";
    EXPECT_EQ(system(command.c_str()), 0);
    std::vector<int16_t> samples;
    FILE *in = fopen(wav.c_str(), "rb");
    if (in == nullptr) return samples;
    fseek(in, 44, SEEK_SET);
    int16_t sample;
    while (fread(&sample, sizeof sample, 1, in) == 1) samples.push_back(sample);
    fclose(in);
    remove(wav.c_str());
    return samples;
}

// One letter a block: 0 for silence, A and B for the two sources, ? for a mix.
std::string block_kinds(const std::vector<int16_t> &samples) {
    std::string kinds;
    for (size_t block = 0; (block + 1) * 2048 <= samples.size(); block++) {
        int16_t first = samples[block * 2048];
        bool uniform = true;
        for (size_t i = 0; i < 2048; i++) uniform &= samples[block * 2048 + i] == first;
        kinds += !uniform         ? '?'
                 : first == 0     ? '0'
                 : first == 1000  ? 'A'
                 : first == -2000 ? 'B'
                                  : '?';
    }
    return kinds;
}

TEST(AudioService, SilenceWithoutCallbackAndRebindingAtTheNextBlock) {
    std::string wav = capture_path("audio_probe.wav");
    std::string kinds = block_kinds(run_probe(wav));
    // Silence flows before any source is bound and after it is unbound; the
    // switch from A to B happens between two blocks, with no silent block.
    size_t a = kinds.find('A'), b = kinds.find('B');
    ASSERT_NE(a, std::string::npos) << kinds;
    ASSERT_NE(b, std::string::npos) << kinds;
    EXPECT_EQ(kinds.find('?'), std::string::npos) << kinds;
    EXPECT_GT(a, 20u) << kinds;  // 30 vblanks of silence is about 21 blocks
    EXPECT_EQ(kinds.find_first_not_of('A', a), b) << kinds;
    size_t tail = kinds.find_first_not_of('B', b);
    ASSERT_NE(tail, std::string::npos) << kinds;
    EXPECT_EQ(kinds.find_first_not_of('0', tail), std::string::npos) << kinds;
    EXPECT_GT(kinds.size() - tail, 20u) << kinds;
    // 30 vblanks of each source: about 21.5 blocks.
    EXPECT_NEAR((double)(b - a), 30 / 59.94 * 44100 / 1024, 1.5) << kinds;
}

TEST(AudioService, VirtualClockRunsAreIdentical) {
    EXPECT_EQ(run_probe(capture_path("probe_1.wav")), run_probe(capture_path("probe_2.wav")));
}

}  // namespace
