// Every Ogg Vorbis file of the corpus rendered whole through our codec and
// compared with Debian's oggdec decoding the same file.
#include <gtest/gtest.h>

#include "platform/audio.h"
#include "support/corpus_compare.h"
#include "tools/render/render.h"

namespace {

// Both decoders start at the stream's first sample.
constexpr long kMaxShift = 2048;

// oggdec's output as stereo frames, a single channel doubled.
fixtures::Samples oggdec_decode(const std::string &path, const std::string &raw, int *channels) {
    if (!fixtures::run("oggdec -Q -R -b 16 -e 0 -s 1 -o " + fixtures::quote(raw) + " " +
                       fixtures::quote(path)))
        return {};
    // oggdec names the layout only in its header lines; ogginfo is in the same package.
    *channels =
        fixtures::run("ogginfo " + fixtures::quote(path) + " | grep -q 'Channels: 1'") ? 1 : 2;
    return fixtures::to_stereo(fixtures::read_raw(raw), *channels);
}

TEST(OggCorpus, EveryFileMatchesOggdec) {
    std::vector<std::string> paths =
        fixtures::corpus_files(std::string(SONAVEL_CORPUS_DIR) + "/ogg", "ogg");
    if (paths.empty()) GTEST_SKIP() << "no Ogg Vorbis files in " << SONAVEL_CORPUS_DIR << "/ogg";
    if (!fixtures::have_tool("oggdec")) GTEST_SKIP() << "oggdec is not installed";
    std::string raw = fixtures::scratch_dir(SONAVEL_BINARY_DIR "/tests") + "/oggdec.raw";
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        int channels = 0;
        fixtures::Samples theirs = oggdec_decode(path, raw, &channels);
        ASSERT_FALSE(theirs.empty());

        // Played to the end as the player screen plays it in ADVANCE mode:
        // the last block holds the stream's last frames, then silence.
        fixtures::Samples ours;
        RenderRequest request;
        request.blocks = (long)(theirs.size() / 2 / AUDIO_BLOCK_FRAMES) + 4;
        request.until_end = true;
        RenderOutcome outcome =
            render_file(path.c_str(), request, [&](const int16_t *frames, size_t count) {
                ours.insert(ours.end(), frames, frames + count * 2);
            });
        ASSERT_TRUE(outcome.loaded);
        ASSERT_EQ(outcome.end_block, outcome.blocks_rendered);
        ASSERT_GE(ours.size(), theirs.size());
        EXPECT_LT(ours.size() - theirs.size(), 2u * AUDIO_BLOCK_FRAMES);
        EXPECT_TRUE(
            fixtures::is_silent(fixtures::Samples(ours.begin() + theirs.size(), ours.end())));
        ours.resize(theirs.size());

        fixtures::Comparison c = fixtures::compare_tracks(ours, theirs, kMaxShift);
        EXPECT_EQ(c.shift, 0);
        EXPECT_GE(c.snr, 60.0);
        // One Vorbis block is at most 8192 samples, of which half is output.
        EXPECT_LE(std::abs(c.our_frames - c.shift - c.their_frames), 4096)
            << "ours " << c.our_frames << ", oggdec " << c.their_frames;
        printf("%-26s %d ch  shift %ld  SNR %6.1f dB  frames %ld / %ld\n",
               path.substr(path.rfind('/') + 1).c_str(), channels, c.shift, c.snr, c.our_frames,
               c.their_frames);
    }
}

}  // namespace
