// `--memory BYTES`: the form of the option, the bound as the wrapped allocator
// keeps it, and the codecs refusing what does not fit.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fault_test.h"
#include "host/run/host_memory.h"
#include "tools/render/render.h"

namespace {

// Kept where the compiler cannot see them unused, so no allocation is dropped.
void *volatile kept[3];

TEST(MemoryOption, ReadsBytesAndUnitsOf1024) {
    const struct {
        const char *text;
        size_t bytes;
    } cases[] = {
        {"1", 1},
        {"410760", 410760},
        {"24M", 24u * 1024 * 1024},
        {"24m", 24u * 1024 * 1024},
        {"512K", 512u * 1024},
        {"1G", 1024u * 1024 * 1024},
    };
    for (const auto &c : cases) {
        size_t bytes = 0;
        std::string error;
        EXPECT_TRUE(host_memory_parse(c.text, &bytes, &error)) << c.text << ": " << error;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
}

TEST(MemoryOption, RefusesBadFormsWithAMessage) {
    for (const char *text : {"", "0", "0M", "M", "24x", "24MB", "-1", " 24M", "1.5M",
                             "99999999999999999999", "17179869184G"}) {
        size_t bytes = 7;
        std::string error;
        EXPECT_FALSE(host_memory_parse(text, &bytes, &error)) << text;
        EXPECT_NE(error.find("--memory"), std::string::npos) << text;
        EXPECT_EQ(bytes, 7u) << text;
    }
}

class MemoryBound : public FaultTest {
  protected:
    void TearDown() override {
        for (void *&block : const_cast<void *(&)[3]>(kept)) {
            free(block);
            block = nullptr;
        }
        host_memory_set_limit(SIZE_MAX);
        FaultTest::TearDown();
    }
    // A bound that leaves room for `room` more bytes than are held now.
    static void leave_room(size_t room) { host_memory_set_limit(host_memory_in_use() + room); }
};

// Blocks fit while their total stays within the bound; freeing one makes room
// again; calloc and a growing realloc are held to the same total, and a realloc
// that cannot grow leaves the block as it was.
TEST_F(MemoryBound, HoldsTheTotalOfEveryKindOfBlock) {
    leave_room(100000);
    kept[0] = malloc(60000);
    ASSERT_NE(kept[0], nullptr);
    EXPECT_EQ(malloc(60000), nullptr);
    EXPECT_EQ(calloc(600, 100), nullptr);
    free(kept[0]);
    kept[0] = calloc(600, 100);
    ASSERT_NE(kept[0], nullptr);

    memset(kept[0], 0x5A, 60000);
    EXPECT_EQ(realloc(kept[0], 120000), nullptr);
    for (size_t i = 0; i < 60000; i += 997)
        ASSERT_EQ(static_cast<unsigned char *>(kept[0])[i], 0x5A) << i;
    void *smaller = realloc(kept[0], 20000);
    ASSERT_NE(smaller, nullptr);
    kept[0] = smaller;
    kept[1] = malloc(60000);
    EXPECT_NE(kept[1], nullptr) << "shrinking gave the room back";
    EXPECT_LE(host_memory_in_use(), host_memory_limit());
}

// A block counts for what the allocator really gives, its rounding included:
// one byte less room than that is refused, and the refusal holds nothing.
TEST_F(MemoryBound, ABlockCountsWithItsRounding) {
    kept[0] = malloc(60000);
    ASSERT_NE(kept[0], nullptr);
    size_t usable = malloc_usable_size(kept[0]);
    free(kept[0]);
    kept[0] = nullptr;
    size_t before = host_memory_in_use();
    leave_room(usable - 1);
    EXPECT_EQ(malloc(60000), nullptr);
    EXPECT_EQ(host_memory_in_use(), before);
    kept[0] = malloc(59000);
    ASSERT_NE(kept[0], nullptr);
    EXPECT_GE(host_memory_in_use() - before, 59000u);
    EXPECT_LE(host_memory_in_use(), host_memory_limit());
    free(kept[0]);
    kept[0] = nullptr;
    EXPECT_EQ(host_memory_in_use(), before);
}

// What each codec refuses when its memory is not there, in its own words; the
// bound lifted, the same files play.
TEST_F(MemoryBound, CodecsRefuseTracksThatDoNotFit) {
    const struct {
        const std::string &path;
        size_t room;
        const char *text;
    } cases[] = {
        {files.ahx, 300 * 1024, "Error allocing\n"},  // the 410760-byte wave bank
        {files.mp3, 16 * 1024, "Error allocing\n"},   // the whole file, read at load
    };
    RenderRequest request;
    request.blocks = 4;
    for (const auto &c : cases) {
        leave_room(c.room);
        RenderOutcome refused = render_file(c.path.c_str(), request, nullptr);
        EXPECT_FALSE(refused.loaded) << c.path;
        EXPECT_EQ(refused.console_text, c.text) << c.path;
        host_memory_set_limit(SIZE_MAX);
        RenderOutcome played = render_file(c.path.c_str(), request, nullptr);
        EXPECT_TRUE(played.loaded) << c.path << ": " << played.console_text;
        EXPECT_EQ(played.blocks_rendered, 4) << c.path;
    }
}

}  // namespace
