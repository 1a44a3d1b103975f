// Every corpus song rendered through the render path (init, load, play, then
// the fill callback) must give the reference digests: the first 60 requests,
// three minutes of requests, and the request after which at_end first says 1.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ahx_test_support.h"
#include "sha256.h"
#include "tools/render/render.h"

namespace {

struct Reference {
    std::string first_60;
    std::string three_minutes;
    std::string end_fill;  // "-" when not within three minutes
    std::string file;
};

// Songs that never run off their position list, so that the reference never
// ends them: they loop through a position jump back into what they have
// played, or stand on a row at tempo 0. at_end turns 1 there instead (the
// fill of that jump or that row, checked against ahx_trace's ticks of 733
// samples per speed multiplier); the sound is the reference's all the same.
const std::map<std::string, std::string> kEndsWithoutRunningOff = {
    {"Evrimsson - friends around.ahx", "1373"},  // position 9 jumps back to 2
    {"Jerry - feel the urge!.ahx", "2862"},      // 24 to 3
    {"Kami68k - kmi-axis.ahx", "1923"},          // 6 to 3
    {"Kyzer - leander gameover.ahx", "271"},     // tempo 0 on its last row
    {"MIM - cry.ahx", "4855"},                   // 22 to 2
    {"Miao - teddy.ahx", "3847"},                // 27 to 0
    {"Skip (PL) - humanized.ahx", "6043"},       // tempo 0 on its last row
    {"Speedvicio - Taxii Taxii.ahx", "2565"},    // 30 to 0
    {"Sudo9 - mcland.ahx", "1373"},              // 4 to 0
    {"Xeron - qwertyuiop.ahx", "3023"},          // 43 to 8
    {"ordinate - rebored.ahx", "1316"},          // 7 to 1
};

const int kFirstFills = 60;
const int kThreeMinuteFills = 7752;

std::string corpus_dir() {
    return SONAVEL_CORPUS_DIR;
}

std::vector<Reference> read_references() {
    std::vector<Reference> references;
    std::ifstream in(corpus_dir() + "/ahx-reference.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Reference r;
        std::string version, multiplier;
        fields >> r.first_60 >> r.three_minutes >> version >> multiplier >> r.end_fill;
        std::getline(fields >> std::ws, r.file);
        references.push_back(r);
    }
    return references;
}

class AhxCorpus : public testing::TestWithParam<int> {};

TEST_P(AhxCorpus, RendersTheReferenceOutput) {
    static const std::vector<Reference> references = read_references();
    if (references.empty()) GTEST_SKIP() << "no reference list in " << corpus_dir();
    if (GetParam() >= static_cast<int>(references.size())) GTEST_SKIP() << "no such song";
    const Reference &reference = references[GetParam()];
    SCOPED_TRACE(reference.file);

    ahx_test_fresh_run_state();
    Sha256 first, whole;
    long fills = 0;
    RenderRequest request;
    request.blocks = kThreeMinuteFills;
    RenderOutcome outcome = render_file((corpus_dir() + "/ahx/" + reference.file).c_str(), request,
                                        [&](const int16_t *frames, size_t frame_count) {
                                            size_t bytes = frame_count * 2 * sizeof(int16_t);
                                            if (fills < kFirstFills) first.add(frames, bytes);
                                            whole.add(frames, bytes);
                                            fills++;
                                        });
    ASSERT_TRUE(outcome.loaded) << outcome.console_text;
    EXPECT_EQ(first.hex(), reference.first_60);
    EXPECT_EQ(whole.hex(), reference.three_minutes);
    std::string end_fill = outcome.end_block < 0 ? "-" : std::to_string(outcome.end_block);
    std::string expected_end = reference.end_fill;
    auto own_end = kEndsWithoutRunningOff.find(reference.file);
    if (own_end != kEndsWithoutRunningOff.end()) {
        EXPECT_EQ(reference.end_fill, "-") << "the reference ends this song by itself";
        expected_end = own_end->second;
    }
    EXPECT_EQ(end_fill, expected_end);
}

// One case per line of the reference list (51 songs); extra cases skip.
INSTANTIATE_TEST_SUITE_P(Songs, AhxCorpus, testing::Range(0, 51));

}  // namespace

namespace {

// The per-tick traces: position and row at the tick's start, then each voice's
// out_period and out_volume after it. They say where a difference begins.
class AhxTrace : public testing::TestWithParam<const char *> {};

TEST_P(AhxTrace, EveryTickMatchesTheReferenceTrace) {
    std::string name = GetParam();
    std::ifstream trace(corpus_dir() + "/ahx-traces/" + name + ".trace");
    if (!trace) GTEST_SKIP() << "no trace for " << name << " in " << corpus_dir();
    std::ifstream song_file(corpus_dir() + "/ahx/" + name + ".ahx", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(song_file)),
                               std::istreambuf_iterator<char>());
    ASSERT_TRUE(ahx_test_parse(bytes)) << name;
    ahx_start_subsong(0);
    std::string line;
    int ticks = 0;
    while (std::getline(trace, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::ostringstream mine;
        mine << ticks << " " << ahx_player.position << " " << ahx_player.row;
        ahx_tick();
        for (const AhxVoice &voice : ahx_voices) {
            mine << " " << voice.out_period << " " << voice.out_volume;
        }
        ASSERT_EQ(mine.str(), line) << "first difference at tick " << ticks;
        ticks++;
    }
    EXPECT_GT(ticks, 0);
    ahx_release_song();
}

INSTANTIATE_TEST_SUITE_P(Songs, AhxTrace,
                         testing::Values("AM-FM - raining stars", "Alk - alk+iron maiden-that girl",
                                         "Apollon - first one!", "Curt Cool - arkanoid",
                                         "DC Clark - stuntdriving", "Hardfire - mluppy lips"));

}  // namespace
