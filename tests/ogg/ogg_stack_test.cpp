// Streams whose decoding would not fit the audio thread's stack: Tremor
// builds a link's codebooks inside the fill callback, with stack space for
// every used entry. Rendering runs the fill on a stack of the audio thread's
// size, so a book that does not fit would fault here as on the console.
#include <gtest/gtest.h>

#include <string>

#include "codecs/ogg/ogg_setup_check.h"
#include "fixture_recipe.h"
#include "ogg_book_splice.h"
#include "support/fixtures.h"
#include "tools/render/render.h"

namespace {

bool make_base(const std::string &dir) {
    using namespace fixtures;
    return write_wav(dir + "/base.wav", 44100, 2, tones(44100, 2, 1.0)) &&
           run("oggenc -Q -q 4 -o " + quote(dir + "/base.ogg") + " " + quote(dir + "/base.wav"));
}

TEST(OggStack, CodebooksTooLargeForTheAudioStackAreRefusedAtLoad) {
    if (!fixtures::have_tool("oggenc")) GTEST_SKIP() << "oggenc is not installed";
    std::string dir = fixtures::shared_dir(SONAVEL_BINARY_DIR, "tests/ogg-stack-fixtures",
                                           SONAVEL_FIXTURE_RECIPE, make_base);
    ASSERT_FALSE(dir.empty());
    std::string scratch = fixtures::scratch_dir(SONAVEL_BINARY_DIR "/tests");
    const struct {
        const char *what;
        uint32_t entries;
        bool loads;
    } cases[] = {
        {"the largest book allowed", (uint32_t)OGG_BOOK_MOST_USED_ENTRIES, true},
        {"one entry more", (uint32_t)OGG_BOOK_MOST_USED_ENTRIES + 1, false},
        {"a million entries", 1u << 20, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = scratch + "/book " + std::to_string(c.entries) + ".ogg";
        ASSERT_TRUE(ogg_write_with_extra_book(dir + "/base.ogg", path, c.entries));
        RenderRequest request;
        request.blocks = 20;
        RenderOutcome outcome = render_file(path.c_str(), request, nullptr);
        EXPECT_EQ(outcome.loaded, c.loads);
        EXPECT_EQ(outcome.blocks_rendered, c.loads ? 20 : 0);
    }
}

}  // namespace
