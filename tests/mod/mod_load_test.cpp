// Loading through the library's reader over the console's file service, and
// the mends for what damaged modules would make the player read out of bounds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "codecs/mod/mod_codec.h"
#include "tests/mod/mod_fixture_files.h"
#include "tests/mod/mod_test_support.h"
#include "tools/render/render.h"

namespace {

class ModLoadTest : public ::testing::Test {
  protected:
    void TearDown() override { mod_end(); }

    // Loads the file and plays `blocks` blocks of it; empty when refused.
    std::vector<int16_t> load_and_play(const std::string &path, int blocks) {
        std::vector<int16_t> sound;
        if (mod_init(0) != 0 || mod_load(path.c_str()) != 1) return sound;
        mod_play();
        for (int b = 0; b < blocks; b++) {
            std::vector<int16_t> block = mod_test_block();
            sound.insert(sound.end(), block.begin(), block.end());
        }
        return sound;
    }
};

// The file reader's way: the loader may read up to the very last byte, and
// only a read past it is the end of the file. A sample longer than the
// reader's read-ahead comes through whole.
TEST_F(ModLoadTest, S3mWhoseLastPatternEndsTheFileLoads) {
    for (int sample_bytes : {2000, 70000}) {
        SCOPED_TRACE(sample_bytes);
        std::string exact = mod_test_write_bytes("pattern at the end.s3m",
                                                 s3m_ending_with_its_pattern(sample_bytes, 0));
        std::vector<int16_t> at_end = load_and_play(exact, 40);
        ASSERT_FALSE(at_end.empty()) << "refused";
        EXPECT_FALSE(fixtures::is_silent(at_end));
        mod_end();
        std::string padded = mod_test_write_bytes("pattern before a byte.s3m",
                                                  s3m_ending_with_its_pattern(sample_bytes, 1));
        EXPECT_EQ(load_and_play(padded, 40), at_end);
        mod_end();
    }
}

// A sustain or loop naming a point the envelope does not have is switched
// off; a sound envelope keeps its flags. Under valgrind (ctest runs this
// suite so) the damaged one is heard without a read of freed memory.
TEST_F(ModLoadTest, EnvelopePointsPastTheEnvelopeAreSwitchedOff) {
    const struct {
        uint8_t points, sustain, type;
        uint8_t flags_after;
    } cases[] = {
        {2, 255, 3, 1}, {2, 2, 3, 1}, {2, 1, 3, 3}, {4, 0, 1, 1}, {3, 1, 7, 7}, {3, 1, 5, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.points << " points, sustain " << (int)c.sustain);
        std::string path = mod_test_write_bytes(
            "envelope.xm", xm_with_volume_envelope(c.points, c.sustain, c.type));
        ASSERT_EQ(mod_init(0), 0);
        MODULE *module = mod_read_module(path.c_str(), 255);
        ASSERT_NE(module, nullptr);
        mod_guard_module(module);
        ASSERT_EQ(module->numins, 1);
        EXPECT_EQ(module->instruments[0].volflg, c.flags_after);
        Player_Free(module);
        mod_end();
        EXPECT_FALSE(fixtures::is_silent(load_and_play(path, 30)));
        mod_end();
    }
}

// Positions naming missing patterns are left out; the library's end-of-song
// mark inside the list ends it there; the restart position stays where the
// song still has it, else it is the first.
TEST_F(ModLoadTest, ThePositionListKeepsPlayablePositionsUpToAnEndMark) {
    const UWORD mark = 0xFFFF;
    const struct {
        std::vector<UWORD> positions;
        UWORD restart;
        std::vector<UWORD> kept;
        UWORD restart_after;
    } cases[] = {
        {{0, 1, 0}, 2, {0, 1, 0}, 2},
        {{0, 7, 1}, 2, {0, 1}, 0},
        {{0, 1, mark, 0, 1}, 3, {0, 1}, 0},
        {{0, 1, mark, 0, 1}, 1, {0, 1}, 1},
        {{mark, 0}, 0, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.positions.size() << " positions, restart " << c.restart);
        std::vector<UWORD> positions = c.positions;
        MODULE module{};
        module.numpat = 2;
        module.positions = positions.data();
        module.numpos = (UWORD)positions.size();
        module.reppos = c.restart;
        mod_guard_module(&module);
        EXPECT_EQ(std::vector<UWORD>(positions.begin(), positions.begin() + module.numpos), c.kept);
        EXPECT_EQ(module.reppos, c.restart_after);
    }
}

// The corpus's damaged XM (its sustain point is 255 on a two-point envelope)
// plays to its end.
TEST_F(ModLoadTest, CorpusXmWithItsSustainPastTheEnvelopePlays) {
    std::string path =
        std::string(SONAVEL_CORPUS_DIR) + "/modules-broken/play_xm_bad_env_sustain.xm";
    if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << path << " is absent";
    RenderRequest request;
    request.blocks = 2000;
    request.until_end = true;
    RenderOutcome outcome = render_file(path.c_str(), request, RenderSink());
    ASSERT_TRUE(outcome.loaded) << outcome.console_text;
    EXPECT_GT(outcome.blocks_rendered, 0);
}

}  // namespace
