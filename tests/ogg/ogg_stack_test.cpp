// Streams whose decoding would not fit the audio thread's stack: Tremor
// builds a link's codebooks inside the fill callback, with stack space for
// every used entry. Rendering runs the fill on a stack of the audio thread's
// size, so a book that does not fit would fault here as on the console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/ogg/ogg_links.h"
#include "codecs/ogg/ogg_setup_check.h"
#include "codecs/ogg/ogg_stream_end.h"
#include "fixture_recipe.h"
#include "ogg_book_splice.h"
#include "support/fixtures.h"
#include "tools/render/render.h"

namespace {

bool make_base(const std::string &dir) {
    using namespace fixtures;
    return write_wav(dir + "/base.wav", 44100, 2, tones(44100, 2, 1.0)) &&
           run("oggenc -Q -q 4 -o " + quote(dir + "/base.ogg") + " " + quote(dir + "/base.wav")) &&
           write_wav(dir + "/link.wav", 8000, 1, sine(8000, 1, 0.02, 400, 8000)) &&
           run("oggenc -Q -o " + quote(dir + "/link.ogg") + " " + quote(dir + "/link.wav"));
}

std::string stack_fixtures() {
    return fixtures::shared_dir(SONAVEL_BINARY_DIR, "tests/ogg-stack-fixtures",
                                SONAVEL_FIXTURE_RECIPE, make_base);
}

// `links` copies of one short stream, each with a serial number of its own,
// joined end to end as cat joins files: a chained stream.
std::vector<unsigned char> chain_of(const std::vector<unsigned char> &link, int links) {
    std::vector<unsigned char> chained;
    for (int l = 0; l < links; l++) {
        size_t start = chained.size();
        chained.insert(chained.end(), link.begin(), link.end());
        for (size_t at = start; at + 27 <= chained.size();) {
            unsigned char *page = &chained[at];
            size_t length = 27 + page[26];
            for (int s = 0; s < page[26]; s++) length += page[27 + s];
            uint32_t serial = 0x5EA10000u + (uint32_t)l;
            for (int b = 0; b < 4; b++) page[14 + b] = (unsigned char)(serial >> (8 * b));
            uint32_t crc = ogg_page_checksum(page, length);
            for (int b = 0; b < 4; b++) page[22 + b] = (unsigned char)(crc >> (8 * b));
            at += length;
        }
    }
    return chained;
}

TEST(OggStack, CodebooksTooLargeForTheAudioStackAreRefusedAtLoad) {
    if (!fixtures::have_tool("oggenc")) GTEST_SKIP() << "oggenc is not installed";
    std::string dir = stack_fixtures();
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

// Tremor finds the links of a chained stream by a search that recurses once
// per link on the main thread's stack: a stream of more links than fit is
// refused before the search starts, with a message, and one of as many as are
// allowed loads and plays on a stack of the console's size.
TEST(OggStack, ChainsOfTooManyLinksAreRefusedBeforeTremorOpensThem) {
    if (!fixtures::have_tool("oggenc")) GTEST_SKIP() << "oggenc is not installed";
    std::string dir = stack_fixtures();
    ASSERT_FALSE(dir.empty());
    std::vector<unsigned char> link = fixtures::read_bytes(dir + "/link.ogg");
    ASSERT_FALSE(link.empty());
    std::string scratch = fixtures::scratch_dir(SONAVEL_BINARY_DIR "/tests");
    const struct {
        int links;
        bool loads;
    } cases[] = {{2, true}, {OGG_MOST_LINKS, true}, {OGG_MOST_LINKS + 1, false}, {826, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.links) + " links");
        std::string path = scratch + "/chain " + std::to_string(c.links) + ".ogg";
        ASSERT_TRUE(fixtures::write_bytes(path, chain_of(link, c.links)));
        RenderRequest request;
        request.blocks = 4;
        RenderOutcome outcome = render_file(path.c_str(), request, nullptr);
        EXPECT_EQ(outcome.loaded, c.loads);
        std::string refusal =
            "more than " + std::to_string(OGG_MOST_LINKS) + " chained links: too many to open.";
        EXPECT_EQ(outcome.console_text.find(refusal) != std::string::npos, !c.loads)
            << outcome.console_text;
    }
}

}  // namespace
