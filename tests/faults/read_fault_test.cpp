// Files that fail to read, through each codec's load and fill in-process: the
// host's file service is told which bytes of a track cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_test.h"
#include "host/services/host_faults.h"
#include "support/samples.h"
#include "tools/render/render.h"

namespace {

constexpr long kBlockSamples = 2048;  // one 1024-frame stereo block

struct Rendered {
    RenderOutcome outcome;
    std::vector<int16_t> samples;
};

// Renders with one fault armed (none for ""), to the end or `blocks` blocks.
Rendered render_with(const std::string &path, const std::string &fault, long blocks,
                     bool until_end = true) {
    std::vector<HostFault> faults;
    if (!fault.empty()) {
        HostFault parsed;
        std::string error;
        EXPECT_TRUE(host_fault_parse(fault, &parsed, &error)) << error;
        faults.push_back(parsed);
    }
    host_faults_install(faults);
    Rendered rendered;
    RenderRequest request;
    request.blocks = blocks;
    request.until_end = until_end;
    rendered.outcome = render_file(path.c_str(), request, [&](const int16_t *frames, size_t n) {
        rendered.samples.insert(rendered.samples.end(), frames, frames + 2 * n);
    });
    host_faults_clear();
    return rendered;
}

using ReadFault = FaultTest;

struct LoadCase {
    const char *label;
    std::string FaultFixtures::*file;
    const char *fault;
    bool loads;
    const char *printed;  // the whole text printed (nullptr: not compared)
};

void PrintTo(const LoadCase &c, std::ostream *out) {
    *out << c.label;
}

class ReadFaultAtLoad : public ReadFault, public ::testing::WithParamInterface<LoadCase> {};

// Each codec's own answer to a file it cannot read whole.
TEST_P(ReadFaultAtLoad, RefusesOrPlaysAsTheCodecPromises) {
    const LoadCase &c = GetParam();
    Rendered rendered = render_with(files.*c.file, c.fault, 20000);
    EXPECT_EQ(rendered.outcome.loaded, c.loads) << rendered.outcome.console_text;
    if (c.printed != nullptr) {
        EXPECT_EQ(rendered.outcome.console_text, c.printed);
    }
    if (c.loads) {
        EXPECT_GT(rendered.outcome.end_block, 0) << "the track never ended";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, ReadFaultAtLoad,
    ::testing::Values(
        // Opening a stream reads its last pages, so a bad tail refuses it.
        LoadCase{"OggBadTail", &FaultFixtures::ogg, "read:tones.ogg@40%", false,
                 "Input does not appear to be an Ogg bitstream.\n"},
        LoadCase{"OggNothingReadable", &FaultFixtures::ogg, "read:tones.ogg@0", false,
                 "Input does not appear to be an Ogg bitstream.\n"},
        // Read whole at load: a short read leaves zeros, silently.
        LoadCase{"Mp3HalfRead", &FaultFixtures::mp3, "read:tones.mp3@50%", true, nullptr},
        // Nothing read: all zeros, which is no song; refused before any line.
        LoadCase{"AhxNothingReadable", &FaultFixtures::ahx, "read:song.ahx@0", false, ""},
        // Header and positions read, the rest zero: still a song that plays.
        LoadCase{"AhxHalfRead", &FaultFixtures::ahx, "read:song.ahx@50%", true, nullptr},
        LoadCase{"YmHalfRead", &FaultFixtures::ym, "read:song.ym@50%", false, ""},
        LoadCase{"YmLastByte", &FaultFixtures::ym, "read:song.ym@99%", false, ""},
        LoadCase{"ModuleHalfRead", &FaultFixtures::mod, "read:song.mod@50%", false,
                 "_mm_critical 0\n_mm_errno 1\nCould not open requested file\n"},
        LoadCase{"ModuleFailsAfterAQuarter", &FaultFixtures::mod, "read-stop:song.mod@25%", false,
                 "_mm_critical 0\n_mm_errno 1\nCould not open requested file\n"}),
    [](const ::testing::TestParamInfo<LoadCase> &case_info) {
        return std::string(case_info.param.label);
    });

// A bad spot in the middle of a streamed track: the sound up to it is the
// track's own, then the read error ends the track as its end would, and the
// rewind (which reads only the start) lets it play again from the start.
TEST_F(ReadFault, OggBadSpotMidStreamEndsTheTrackThere) {
    Rendered whole = render_with(files.ogg, "", 20000);
    Rendered faulty = render_with(files.ogg, "read:tones.ogg@40%-60%", 20000);
    ASSERT_TRUE(faulty.outcome.loaded);
    long end = faulty.outcome.end_block;
    EXPECT_GT(end, whole.outcome.end_block * 3 / 10);
    EXPECT_LT(end, whole.outcome.end_block * 5 / 10);
    std::vector<int16_t> before(faulty.samples.begin(),
                                faulty.samples.begin() + (end - 1) * kBlockSamples);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), whole.samples.begin()));

    // Left to loop: after the end the track starts again from its first block.
    Rendered looping = render_with(files.ogg, "read:tones.ogg@40%-60%", end + 4, false);
    ASSERT_EQ((long)looping.samples.size(), (end + 4) * kBlockSamples);
    EXPECT_FALSE(fixtures::is_silent(looping.samples, end * kBlockSamples, looping.samples.size()));
    EXPECT_EQ(looping.outcome.console_text, whole.outcome.console_text);
}

// The medium going away mid-stream: every read fails from then on, so the
// rewind at the end fails too and the codec stops itself, silent for good.
TEST_F(ReadFault, OggStreamWhoseReadsStopEndsAndFallsSilent) {
    Rendered whole = render_with(files.ogg, "", 20000);
    Rendered faulty = render_with(files.ogg, "read-stop:tones.ogg@50%", 20000, false);
    ASSERT_TRUE(faulty.outcome.loaded);
    long end = faulty.outcome.end_block;
    ASSERT_GT(end, 10);
    EXPECT_LT(end, whole.outcome.end_block / 2);
    EXPECT_NE(faulty.outcome.console_text.find("Could not seek to start of file\n"),
              std::string::npos)
        << faulty.outcome.console_text;
    EXPECT_TRUE(std::equal(faulty.samples.begin(),
                           faulty.samples.begin() + (end - 1) * kBlockSamples,
                           whole.samples.begin()));
    EXPECT_TRUE(fixtures::is_silent(faulty.samples, end * kBlockSamples, faulty.samples.size()));
}

// MP3 is read whole at load: the bytes before the bad spot play as they
// would, and the zeros behind them lose the stream's sync and end it early.
TEST_F(ReadFault, Mp3ReadShortPlaysWhatItGotThenEnds) {
    Rendered whole = render_with(files.mp3, "", 20000);
    Rendered faulty = render_with(files.mp3, "read:tones.mp3@50%", 20000);
    ASSERT_TRUE(faulty.outcome.loaded);
    long end = faulty.outcome.end_block;
    EXPECT_GT(end, whole.outcome.end_block * 4 / 10);
    EXPECT_LT(end, whole.outcome.end_block * 6 / 10);
    size_t compared = (size_t)(end - 4) * kBlockSamples;  // the frames near the cut may differ
    EXPECT_TRUE(std::equal(faulty.samples.begin(), faulty.samples.begin() + compared,
                           whole.samples.begin()));
    EXPECT_NE(
        faulty.outcome.console_text.find("recoverable frame level error (lost synchronization)\n"),
        std::string::npos)
        << faulty.outcome.console_text;
}

struct PlaceCase {
    const char *label;
    std::string FaultFixtures::*file;
    long blocks;  // long enough to play the track through more than twice
};

void PrintTo(const PlaceCase &c, std::ostream *out) {
    *out << c.label;
}

class EveryPlace : public ReadFault, public ::testing::WithParamInterface<PlaceCase> {};

// Bad spots and stopping reads at five places in the file, left to play on in
// a loop: each is refused or plays its blocks, never a crash or a hang.
TEST_P(EveryPlace, AFailingReadIsSurvived) {
    const std::string &path = files.*GetParam().file;
    long blocks = GetParam().blocks;
    std::string name = path.substr(path.rfind('/') + 1);
    for (int percent = 10; percent < 100; percent += 20) {
        std::string at = std::to_string(percent) + "%";
        for (const std::string &fault :
             {"read:" + name + "@" + at + "-" + std::to_string(percent + 5) + "%",
              "read-stop:" + name + "@" + at}) {
            SCOPED_TRACE(fault);
            Rendered rendered = render_with(path, fault, blocks, false);
            if (rendered.outcome.loaded) {
                EXPECT_EQ(rendered.outcome.blocks_rendered, blocks);
            } else {
                EXPECT_TRUE(rendered.samples.empty());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, EveryPlace,
                         ::testing::Values(PlaceCase{"Ogg", &FaultFixtures::ogg, 6000},
                                           PlaceCase{"Mp3", &FaultFixtures::mp3, 400},
                                           PlaceCase{"Ahx", &FaultFixtures::ahx, 2000},
                                           PlaceCase{"Ym", &FaultFixtures::ym, 400},
                                           PlaceCase{"Module", &FaultFixtures::mod, 400}),
                         [](const ::testing::TestParamInfo<PlaceCase> &case_info) {
                             return std::string(case_info.param.label);
                         });

}  // namespace
