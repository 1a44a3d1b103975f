// Every YM file of the corpus: loaded, rendered to its end through the render
// tool, and cut or damaged in ways that must be refused cleanly.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "tools/render/render.h"
#include "ym/ym_lha.h"
#include "ym/ym_music.h"

namespace {

// Paths of the .ym files directly inside the corpus folder. A folder that can't be opened gives an
// empty list, which the fixture turns into a skip, not a failure. Subfolders are not searched.
std::vector<std::string> corpus_files() {
    std::string folder = std::string(SONAVEL_CORPUS_DIR) + "/ym";
    std::vector<std::string> paths;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return paths;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        std::string lower = name;
        // Only the copy is lowered, so "TUNE.YM" matches while the path keeps the case a
        // case-sensitive file system needs.
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        // The size test keeps size() - 3 from wrapping below zero on short names such as "." and
        // also drops a file named just ".ym".
        if (lower.size() > 3 && lower.compare(lower.size() - 3, 3, ".ym") == 0)
            paths.push_back(folder + "/" + name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes runs repeatable and fixes which archives the repair
    // test picks.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A file that can't be opened comes back as an empty vector, with no error of its own.
std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Frees the music through the library's own call, also when a failed ASSERT leaves the test early.
struct MusicDeleter {
    void operator()(YmMusic *music) const { ym_music_destroy(music); }
};
using Music = std::unique_ptr<YmMusic, MusicDeleter>;

// Each call uses a fresh music object, so a refused load can't affect the next one. On refusal
// info is left untouched.
bool loads(const std::vector<uint8_t> &bytes, YmMusicInfo *info = nullptr) {
    Music music(ym_music_create(AUDIO_SAMPLE_RATE));
    bool ok = ym_music_load_memory(music.get(), bytes.data(), bytes.size(), "x.ym");
    if (ok && info) ym_music_get_info(music.get(), info);
    return ok;
}

// Returns "" both for a missing label and for an empty line. If no newline follows, substr clamps
// the huge count to the end of the text.
std::string line_after(const std::string &text, const std::string &label) {
    size_t at = text.find(label);
    if (at == std::string::npos) return "";
    size_t start = at + label.size();
    return text.substr(start, text.find('\n', start) - start);
}

class YmCorpus : public ::testing::Test {
  protected:
    void SetUp() override {
        paths = corpus_files();
        if (paths.empty()) GTEST_SKIP() << "no YM files in " << SONAVEL_CORPUS_DIR << "/ym";
    }
    std::vector<std::string> paths;
};

TEST_F(YmCorpus, EveryFilePlaysToItsEnd) {
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        YmMusicInfo info;
        ASSERT_TRUE(loads(read_bytes(path), &info));
        EXPECT_GT(info.duration_seconds, 0);
        EXPECT_LT(info.duration_seconds, 3600);

        RenderRequest request;
        // Five seconds beyond the whole-second duration leave room for the end to arrive. The
        // product comes before the division so that no fraction of a block is lost early.
        request.blocks = long(info.duration_seconds + 5) * AUDIO_SAMPLE_RATE / AUDIO_BLOCK_FRAMES;
        request.until_end = true;
        bool sides_equal = true, sound = false;
        RenderOutcome outcome =
            render_file(path.c_str(), request, [&](const int16_t *frames, size_t count) {
                // Samples are interleaved, two per frame, and count is in frames. Both flags
                // gather over all callbacks: one unequal pair clears the first, one nonzero sample
                // sets the second.
                for (size_t k = 0; k < count; k++) {
                    sides_equal &= frames[2 * k] == frames[2 * k + 1];
                    sound |= frames[2 * k] != 0;
                }
            });
        ASSERT_TRUE(outcome.loaded);
        ASSERT_GT(outcome.end_block, 0) << "never reached its end";
        EXPECT_TRUE(sides_equal);
        EXPECT_TRUE(sound);
        // The duration is in whole seconds; the end comes within the next one.
        double seconds = double(outcome.end_block) * AUDIO_BLOCK_FRAMES / AUDIO_SAMPLE_RATE;
        EXPECT_GE(seconds, info.duration_seconds);
        // A song of 65.4 s reports 65 and must end between 65 and 66.1 s. The extra 0.1 s absorbs
        // rounding to blocks of about 23 ms.
        EXPECT_LE(seconds, info.duration_seconds + 1.1);

        // A title must be present, while author and comment may be blank, so for those only the
        // label is looked up.
        EXPECT_FALSE(line_after(outcome.console_text, "Name.....: ").empty());
        EXPECT_NE(outcome.console_text.find("Author...: "), std::string::npos);
        EXPECT_NE(outcome.console_text.find("Comment..: "), std::string::npos);
        EXPECT_EQ(line_after(outcome.console_text, "Duration.: "),
                  std::to_string(info.duration_seconds / 60) + ":" +
                      (info.duration_seconds % 60 < 10 ? "0" : "") +
                      std::to_string(info.duration_seconds % 60));
    }
}

TEST_F(YmCorpus, CutAndDamagedFilesAreRefused) {
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes = read_bytes(path);
        for (size_t keep : {size_t(10), bytes.size() / 2, bytes.size() * 9 / 10}) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + keep);
            EXPECT_FALSE(loads(cut)) << "cut to " << keep << " bytes";
        }
        // Only archives are tried: in an unpacked song a changed register byte can still leave a
        // loadable file.
        if (ym_lha_is_archive(bytes.data(), bytes.size())) {
            std::vector<uint8_t> damaged = bytes;
            // XOR with a nonzero mask changes the byte whatever its value, where storing a
            // constant might not.
            damaged[damaged.size() / 2] ^= 0x81;
            EXPECT_FALSE(loads(damaged)) << "a damaged byte in the packed stream";
        }
    }
}

TEST_F(YmCorpus, OverwrittenArchiveHeadersAreRepaired) {
    // Collections hold archives whose bytes 0, 1, 7 and 8 were overwritten
    // with 'x'; they must play exactly as the intact file.
    int tried = 0;
    for (const std::string &path : paths) {
        std::vector<uint8_t> bytes = read_bytes(path);
        if (!ym_lha_is_archive(bytes.data(), bytes.size())) continue;
        SCOPED_TRACE(path);
        std::vector<uint8_t> damaged = bytes;
        for (int offset : {0, 1, 7, 8}) damaged[offset] = 'x';
        Music intact(ym_music_create(AUDIO_SAMPLE_RATE)),
            repaired(ym_music_create(AUDIO_SAMPLE_RATE));
        ASSERT_TRUE(ym_music_load_memory(intact.get(), bytes.data(), bytes.size(), "a.ym"));
        // Both loads pass the same name, so the bytes are the only difference between the two
        // objects.
        ASSERT_TRUE(ym_music_load_memory(repaired.get(), damaged.data(), damaged.size(), "a.ym"));
        ym_music_play(intact.get());
        ym_music_play(repaired.get());
        std::vector<int16_t> a(44100), b(44100);
        ym_music_compute(intact.get(), a.data(), a.size());
        ym_music_compute(repaired.get(), b.data(), b.size());
        EXPECT_EQ(a, b);
        // Counts archives only, as other files were skipped above; five keep the test short.
        if (++tried == 5) break;
    }
}

}  // namespace
