// Every Ogg Vorbis file of the corpus rendered whole through our codec and
// compared with Debian's oggdec decoding the same file; a stream at another
// rate than 44100 Hz against that decode converted to 44100 Hz by sox.
#include <gtest/gtest.h>

#include "platform/audio.h"
#include "support/corpus_compare.h"
#include "tools/render/render.h"

namespace {

// Both decoders start at the stream's first sample.
constexpr long kMaxShift = 2048;
constexpr double kConvertedSnr = 25;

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
    std::string scratch = fixtures::scratch_dir(SONAVEL_BINARY_DIR "/tests");
    std::string raw = scratch + "/oggdec.raw";
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        int channels = 0;
        fixtures::Samples theirs = oggdec_decode(path, raw, &channels);
        ASSERT_FALSE(theirs.empty());

        // Played to the end as the player screen plays it in ADVANCE mode:
        // the last block holds the stream's last frames, then silence.
        fixtures::Samples ours;
        RenderRequest request;
        // Enough for the slowest stream, 8000 Hz, raised to 44100 Hz.
        request.blocks = (long)(theirs.size() / 2 / AUDIO_BLOCK_FRAMES) * 6 + 4;
        request.until_end = true;
        RenderOutcome outcome =
            render_file(path.c_str(), request, [&](const int16_t *frames, size_t count) {
                ours.insert(ours.end(), frames, frames + count * 2);
            });
        ASSERT_TRUE(outcome.loaded);
        ASSERT_EQ(outcome.end_block, outcome.blocks_rendered);
        long rate = fixtures::printed_stream_rate(outcome.console_text);
        bool converted = rate != AUDIO_SAMPLE_RATE;
        if (converted) {
            theirs = fixtures::resample_reference(theirs, rate, scratch);
            ASSERT_FALSE(theirs.empty());
        }
        if (!converted) {
            ASSERT_GE(ours.size(), theirs.size());
            EXPECT_LT(ours.size() - theirs.size(), 2u * AUDIO_BLOCK_FRAMES);
            EXPECT_TRUE(
                fixtures::is_silent(fixtures::Samples(ours.begin() + theirs.size(), ours.end())));
            ours.resize(theirs.size());
        }

        fixtures::Comparison c = fixtures::compare_tracks(ours, theirs, kMaxShift);
        EXPECT_EQ(c.shift, 0);
        // Two converters differ at the top of the band, where ours stops
        // short of sox's.
        EXPECT_GE(c.snr, converted ? kConvertedSnr : 60.0);
        // One Vorbis block is at most 8192 samples, of which half is output;
        // a converted stream's length is the decode's scaled to 44100 Hz
        // within one block.
        EXPECT_LE(std::abs(c.our_frames - c.shift - c.their_frames),
                  converted ? AUDIO_BLOCK_FRAMES : 4096)
            << "ours " << c.our_frames << ", oggdec " << c.their_frames;
        printf("%-26s %d ch %5ld Hz  shift %ld  SNR %6.1f dB  frames %ld / %ld\n",
               path.substr(path.rfind('/') + 1).c_str(), channels, rate, c.shift, c.snr,
               c.our_frames, c.their_frames);
    }
}

}  // namespace
