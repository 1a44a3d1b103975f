// The scan when the heap runs out: linked with malloc wrapped, so the scan's
// blocks can be refused one at a time. Only direct malloc calls of this
// program's own objects pass through the wrapper.

#include <gtest/gtest.h>
#include <stddef.h>

#include <string>
#include <vector>

#include "music_folder.h"
#include "shell/codec_registry.h"
#include "shell/track_library.h"

extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size);

// Allocations still granted before the next one fails; -1 = no limit.
static int mallocs_granted = -1;

extern "C" void *__wrap_malloc(size_t size) {
    if (mallocs_granted == 0) return nullptr;
    if (mallocs_granted > 0) mallocs_granted--;
    return __real_malloc(size);
}

namespace {

struct ShortageCase {
    const char *name;
    int granted;  // blocks the scan gets: folder paths and names, in scan order
    std::vector<std::string> listed;
};

void PrintTo(const ShortageCase &c, std::ostream *out) {
    *out << c.name;
}

class HeapShortage : public ::testing::TestWithParam<ShortageCase> {};

TEST_P(HeapShortage, StopsTheScanKeepingWhatWasTakenAndClosingEveryFolder) {
    const ShortageCase &c = GetParam();
    fill_codec_registry();
    MusicFolder folder;
    folder.make_folder("a/deep");
    folder.make_file("a/deep/1.tst");
    folder.make_file("a/deep/2.tst");
    folder.make_file("a/3.tst");
    folder.make_file("b.tst");
    folder.map();
    int openable_before = openable_folder_count();
    mallocs_granted = c.granted;
    folder.scan();
    mallocs_granted = -1;
    EXPECT_EQ(listed_tracks(), c.listed);
    EXPECT_EQ(openable_folder_count(), openable_before);
    release_track_library();
}

// Blocks in scan order ("3.tst" is listed before "deep"): "a/", 3.tst,
// "a/deep/", 1.tst, 2.tst, b.tst. Nothing after the refused block is taken.
INSTANTIATE_TEST_SUITE_P(
    Table, HeapShortage,
    ::testing::Values(ShortageCase{"FirstFolderBlock", 0, {}},
                      ShortageCase{"SubFolderBlock", 2, {"a/3.tst"}},
                      ShortageCase{"NameTwoLevelsDown", 3, {"a/3.tst"}},
                      ShortageCase{"SecondNameTwoLevelsDown", 4, {"a/deep/1.tst", "a/3.tst"}},
                      ShortageCase{
                          "Enough", 6, {"a/deep/1.tst", "a/deep/2.tst", "a/3.tst", "b.tst"}}),
    [](const ::testing::TestParamInfo<ShortageCase> &case_info) { return case_info.param.name; });

}  // namespace
