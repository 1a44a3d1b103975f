// Every Ogg Vorbis file of the corpus rendered whole through our codec and
// compared with Debian's oggdec decoding the same file.
#include <gtest/gtest.h>

#include "codecs/ogg/ogg_codec_internal.h"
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

        // The stream's last frames wait behind the silent block that reports
        // the end and come out at the start of the next one, so the track is
        // the blocks before that one and the first frames of the block after.
        fixtures::Samples blocks;
        std::vector<unsigned> staged;
        RenderRequest request;
        request.blocks = (long)(theirs.size() / 2 / AUDIO_BLOCK_FRAMES) + 4;
        RenderOutcome outcome =
            render_file(path.c_str(), request, [&](const int16_t *frames, size_t count) {
                blocks.insert(blocks.end(), frames, frames + count * 2);
                staged.push_back(ogg_inspect().staged_count);
            });
        ASSERT_TRUE(outcome.loaded);
        ASSERT_GT(outcome.end_block, 0);
        ASSERT_LT(outcome.end_block, outcome.blocks_rendered);
        size_t before_end = (size_t)(outcome.end_block - 1) * AUDIO_BLOCK_FRAMES * 2;
        size_t tail = staged[outcome.end_block - 1];
        fixtures::Samples ours(blocks.begin(), blocks.begin() + before_end);
        ours.insert(ours.end(), blocks.begin() + before_end + AUDIO_BLOCK_FRAMES * 2,
                    blocks.begin() + before_end + AUDIO_BLOCK_FRAMES * 2 + tail * 2);

        fixtures::Comparison c = fixtures::compare_tracks(ours, theirs, kMaxShift);
        EXPECT_EQ(c.shift, 0);
        EXPECT_GE(c.snr, 60.0);
        // One Vorbis block is at most 8192 samples, of which half is output.
        EXPECT_LE(std::abs(c.our_frames - c.shift - c.their_frames), 4096)
            << "ours " << c.our_frames << ", oggdec " << c.their_frames;
        EXPECT_EQ(ours.size(), theirs.size());
        printf("%-26s %d ch  shift %ld  SNR %6.1f dB  frames %ld / %ld\n",
               path.substr(path.rfind('/') + 1).c_str(), channels, c.shift, c.snr, c.our_frames,
               c.their_frames);
    }
}

}  // namespace
