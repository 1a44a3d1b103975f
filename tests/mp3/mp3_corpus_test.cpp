// Every MPEG audio file of the corpus rendered whole through our codec and
// compared with Debian's mpg123 decoding the same file; a stream at another
// rate than 44100 Hz against that decode converted to 44100 Hz by sox.
#include <gtest/gtest.h>

#include "platform/audio.h"
#include "support/corpus_compare.h"
#include "tools/render/render.h"

namespace {

// Neither plays an encoder's tag frame, so both start at the first audio
// frame; the search around 0 shows how far off a track would be.
constexpr long kMaxShift = 2 * 1152;
constexpr double kConvertedSnr = 25;

fixtures::Samples mpg123_decode(const std::string &path, const std::string &raw) {
    // --no-gapless: the whole decoded frames, as libmad gives them.
    if (!fixtures::run("{ mpg123 -q --no-gapless --stereo -e s16 -s " + fixtures::quote(path) +
                       " > " + fixtures::quote(raw) + "; }"))
        return {};
    return fixtures::read_raw(raw);
}

TEST(Mp3Corpus, EveryFileMatchesMpg123) {
    std::vector<std::string> paths =
        fixtures::corpus_files(std::string(SONAVEL_CORPUS_DIR) + "/mp3", "mp3");
    if (paths.empty()) GTEST_SKIP() << "no MP3 files in " << SONAVEL_CORPUS_DIR << "/mp3";
    if (!fixtures::have_tool("mpg123")) GTEST_SKIP() << "mpg123 is not installed";
    std::string scratch = fixtures::scratch_dir(SONAVEL_BINARY_DIR "/tests");
    std::string raw = scratch + "/mpg123.raw";
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        fixtures::Samples ours;
        RenderRequest request;
        request.blocks = 3600L * AUDIO_SAMPLE_RATE / AUDIO_BLOCK_FRAMES;
        request.until_end = true;
        RenderOutcome outcome =
            render_file(path.c_str(), request, [&](const int16_t *frames, size_t count) {
                ours.insert(ours.end(), frames, frames + count * 2);
            });
        ASSERT_TRUE(outcome.loaded);
        ASSERT_GT(outcome.end_block, 0);
        EXPECT_EQ(outcome.console_text.find("error"), std::string::npos) << outcome.console_text;

        fixtures::Samples theirs = mpg123_decode(path, raw);
        ASSERT_FALSE(theirs.empty());
        long rate = fixtures::printed_stream_rate(outcome.console_text);
        bool converted = rate != AUDIO_SAMPLE_RATE;
        if (converted) {
            theirs = fixtures::resample_reference(theirs, rate, scratch);
            ASSERT_FALSE(theirs.empty());
        }
        fixtures::Comparison c = fixtures::compare_tracks(ours, theirs, kMaxShift);
        EXPECT_EQ(c.shift, 0);
        // Two converters differ at the top of the band, where ours stops
        // short of sox's.
        EXPECT_GE(c.snr, converted ? kConvertedSnr : 60.0) << "shift " << c.shift;
        // A converted stream's length is the decode's scaled to 44100 Hz
        // within one block.
        EXPECT_LE(std::abs(c.our_frames - c.shift - c.their_frames),
                  converted ? AUDIO_BLOCK_FRAMES : 1152)
            << "ours " << c.our_frames << ", shift " << c.shift << ", mpg123 " << c.their_frames;
        printf("%-28s %5ld Hz  shift %5ld  SNR %6.1f dB  frames %ld / %ld\n",
               path.substr(path.rfind('/') + 1).c_str(), rate, c.shift, c.snr,
               c.our_frames - c.shift, c.their_frames);
    }
}

}  // namespace
