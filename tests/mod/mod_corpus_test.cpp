// Real modules through the render tool, in process: every corpus module plays
// to its end, and every damaged one is refused or played without a fault.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/mod/mod_test_support.h"
#include "tools/render/render.h"

namespace {

// Long enough for the longest corpus song (a little over seven minutes).
const long kSongBoundBlocks = 20L * 60 * 44100 / 1024;
// Damaged files either fail or end quickly; this only stops a runaway song.
const long kDamagedBoundBlocks = 5L * 60 * 44100 / 1024;

const char *kNoCorpus = "no corpus";

std::vector<std::string> corpus_files(const char *folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto &entry :
         std::filesystem::directory_iterator(std::string(SONAVEL_CORPUS_DIR) + "/" + folder, error))
        if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    if (files.empty()) files.push_back(kNoCorpus);
    return files;
}

std::string test_name(const ::testing::TestParamInfo<std::string> &info) {
    std::string name = info.param;
    for (char &c : name)
        if (!isalnum((unsigned char)c)) c = '_';
    return name;
}

std::string corpus_path(const char *folder, const std::string &name) {
    return std::string(SONAVEL_CORPUS_DIR) + "/" + folder + "/" + name;
}

// Files of the corpus whose format variant the installed libmikmod has no
// loader for; they must be refused with the library's own explanation.
struct Unreadable {
    const char *name;
    const char *why;
};
const Unreadable kUnreadable[] = {
    {"Song.med", "a MED 3 module (\"MED\" and version byte 3); the MED loader reads MMD0 and MMD1"},
};

const Unreadable *unreadable(const std::string &name) {
    for (const Unreadable &entry : kUnreadable)
        if (name == entry.name) return &entry;
    return nullptr;
}

class ModCorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ModCorpusTest, LoadsAndPlaysToItsEnd) {
    if (GetParam() == kNoCorpus) GTEST_SKIP() << "corpus folder modules/ is absent";
    RenderRequest request;
    request.blocks = kSongBoundBlocks;
    request.until_end = true;
    RenderOutcome outcome =
        render_file(corpus_path("modules", GetParam()).c_str(), request, RenderSink());
    ASSERT_TRUE(outcome.claimed);
    if (const Unreadable *entry = unreadable(GetParam())) {
        EXPECT_FALSE(outcome.loaded) << "now readable: " << entry->why;
        EXPECT_NE(outcome.console_text.find("_mm_errno 11\nModule format not recognized\n"),
                  std::string::npos)
            << outcome.console_text;
        return;
    }
    ASSERT_TRUE(outcome.loaded) << outcome.console_text;
    EXPECT_GT(outcome.end_block, 0) << "did not end within " << kSongBoundBlocks << " blocks";
    EXPECT_NE(outcome.console_text.find("\nComposer    : \n"), std::string::npos);
    EXPECT_NE(outcome.console_text.find("\nChannels    : "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modules, ModCorpusTest, ::testing::ValuesIn(corpus_files("modules")),
                         test_name);

class ModDamagedCorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ModDamagedCorpusTest, IsRefusedWithAReasonOrPlays) {
    if (GetParam() == kNoCorpus) GTEST_SKIP() << "corpus folder modules-broken/ is absent";
    RenderRequest request;
    request.blocks = kDamagedBoundBlocks;
    request.until_end = true;
    RenderOutcome outcome =
        render_file(corpus_path("modules-broken", GetParam()).c_str(), request, RenderSink());
    ASSERT_TRUE(outcome.claimed);
    if (!outcome.loaded)
        EXPECT_NE(outcome.console_text.find("_mm_errno "), std::string::npos)
            << "refused without a reason";
    else
        EXPECT_GT(outcome.blocks_rendered, 0);
}

INSTANTIATE_TEST_SUITE_P(Damaged, ModDamagedCorpusTest,
                         ::testing::ValuesIn(corpus_files("modules-broken")), test_name);

// Corpus modules damaged so that instruments name samples the module lacks:
// an XM cut inside its sample data keeps 4 of its 11 samples, and one byte of
// an IT's instrument offset table points instrument 9 into the wrong bytes.
// Unguarded, both crash the library's mixer; they must load and play to their end.
struct MissingSampleCase {
    const char *file;
    size_t keep;  // bytes kept from the start; 0 = all
    long offset;  // byte replaced; -1 = none
    uint8_t value;
};

TEST(ModDamagedInstrumentTest, NotesNamingMissingSamplesPlayWithoutFault) {
    const MissingSampleCase cases[] = {
        {"xyce-dans_la_rue.xm", 84230, -1, 0},
        {"4th_Symmetriad.it", 0, 263, 0x67},
    };
    for (const MissingSampleCase &damage : cases) {
        SCOPED_TRACE(damage.file);
        FILE *file = fopen(corpus_path("modules", damage.file).c_str(), "rb");
        if (file == nullptr) GTEST_SKIP() << "corpus module " << damage.file << " is absent";
        std::vector<uint8_t> bytes(1 << 20);
        bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
        fclose(file);
        if (damage.keep) bytes.resize(std::min(bytes.size(), damage.keep));
        if (damage.offset >= 0) bytes.at(damage.offset) = damage.value;
        std::string name = std::string("damaged_") + damage.file;
        mod_test_write_bytes(name, bytes);
        RenderRequest request;
        request.blocks = kDamagedBoundBlocks;
        request.until_end = true;
        RenderOutcome outcome =
            render_file(mod_test_host_path(name).c_str(), request, RenderSink());
        ASSERT_TRUE(outcome.loaded) << outcome.console_text;
        EXPECT_GT(outcome.end_block, 0);
    }
}

// The demo track that `make demo` writes plays from start to end, and is heard.
TEST(ModDemoTest, DemoModulePlaysToItsEnd) {
    mod_test_write_song("sonavel_demo.mod", modgen_demo_song());
    RenderRequest request;
    request.blocks = 60L * 44100 / 1024;
    request.until_end = true;
    int loudest = 0;
    RenderOutcome outcome = render_file(mod_test_host_path("sonavel_demo.mod").c_str(), request,
                                        [&](const int16_t *frames, size_t count) {
                                            for (size_t i = 0; i < count * 2; i++)
                                                loudest = std::max(loudest, std::abs(frames[i]));
                                        });
    ASSERT_TRUE(outcome.loaded) << outcome.console_text;
    EXPECT_NE(outcome.console_text.find("Song Name   : Sonavel Demo\n"), std::string::npos);
    EXPECT_GT(outcome.end_block, 30L * 44100 / 1024) << "the piece lasts about 42 seconds";
    EXPECT_GT(loudest, 4000);
}

}  // namespace
