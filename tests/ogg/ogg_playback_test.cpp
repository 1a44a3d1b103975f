// The Ogg Vorbis codec over a track's life: its end heard or run through,
// pause and stop, damaged, cut and overwritten files, chained streams, the
// next track, and control calls while the audio thread fills.
// The console's file services first: their stat record's field names are
// macros in <sys/stat.h>, which the test framework brings in.
#include "sce/io.h"
// clang-format off
#include <gtest/gtest.h>
// clang-format on
#include <stdio.h>
#include <string.h>

#include "ogg_test_support.h"
#include "platform/audio.h"

using fixtures::is_silent;
using fixtures::Samples;
using fixtures::slice;

namespace {

// While someone waits for the end (at_end asked after every block), the
// block that meets it holds the stream's last frames and then silence, and
// the end is reported only after it; the next block starts the stream again.
TEST_F(OggCodec, EndOfStreamIsHeardThenSilence) {
    Samples expected = oggdec(files.stereo, 2);
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(driver.start(files.stereo));
    driver.codec.play();
    Samples ours;
    size_t frames = expected.size() / 2, blocks = frames / AUDIO_BLOCK_FRAMES + 1;
    for (size_t b = 0; b < blocks; b++) {
        EXPECT_FALSE(driver.at_end()) << "block " << b;
        Samples one = driver.block();
        ours.insert(ours.end(), one.begin(), one.end());
    }
    EXPECT_TRUE(driver.at_end());
    expect_whole_stream(ours, expected);
    EXPECT_EQ(driver.time_text(), "00:00:00");
    Samples next = driver.block();
    EXPECT_GT(fixtures::snr_db(next, expected, 0, AUDIO_BLOCK_FRAMES), 60);
    finish();
}

// Nobody waits for the end (the player screen in LOOP mode never asks): the
// stream's last frames run straight into its first ones, frame for frame.
TEST_F(OggCodec, UnwatchedEndJoinsTheStartWithoutAGap) {
    Samples expected = oggdec(files.stereo, 2);
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(driver.start(files.stereo));
    driver.codec.play();
    size_t frames = expected.size() / 2;
    Samples ours = driver.blocks((int)(frames / AUDIO_BLOCK_FRAMES) + 3);
    EXPECT_GT(fixtures::snr_db(ours, expected, 0, frames), 60);
    Samples again = slice(ours, frames, 2 * AUDIO_BLOCK_FRAMES);
    EXPECT_GT(fixtures::snr_db(again, expected, 0, 2 * AUDIO_BLOCK_FRAMES), 60);
    EXPECT_TRUE(driver.at_end());
    finish();
}

TEST_F(OggCodec, PauseAndStopResumeWhereTheSoundStood) {
    ASSERT_TRUE(driver.start(files.stereo));
    driver.codec.play();
    Samples expected = driver.blocks(12);
    finish();
    for (bool use_stop : {false, true}) {
        ASSERT_TRUE(driver.start(files.stereo));
        driver.codec.play();
        Samples ours = driver.blocks(5);
        std::string position = driver.time_text();
        if (use_stop)
            driver.codec.stop();
        else
            driver.codec.pause();
        for (int i = 0; i < 3; i++) EXPECT_TRUE(is_silent(driver.block()));
        EXPECT_EQ(driver.time_text(), position);
        driver.codec.pause();
        Samples rest = driver.blocks(7);
        ours.insert(ours.end(), rest.begin(), rest.end());
        EXPECT_EQ(ours, expected) << (use_stop ? "stop" : "pause");
        finish();
    }
}

// A page that fails its checksum is a gap in the stream: it is skipped and
// the rest plays, so the track loses about that page's samples and no more.
TEST_F(OggCodec, GapInTheStreamIsSkipped) {
    std::vector<unsigned char> bytes = fixtures::read_bytes(files.stereo);
    std::vector<size_t> pages;
    for (size_t i = 0; i + 27 <= bytes.size(); i++)
        if (memcmp(&bytes[i], "OggS", 4) == 0) pages.push_back(i);
    ASSERT_GE(pages.size(), 5u);  // two header pages, then sound
    auto granule = [&](size_t page) {
        int64_t value = 0;
        for (int b = 7; b >= 0; b--) value = value << 8 | bytes[pages[page] + 6 + b];
        return value;
    };
    size_t damaged = pages.size() - 2;
    int64_t lost = granule(damaged) - granule(damaged - 1);
    bytes[pages[damaged] + 40] ^= 0xFF;  // inside the page's data, so its checksum fails
    std::string path = files.scratch + "/gap.ogg";
    ASSERT_TRUE(fixtures::write_bytes(path, bytes));

    Samples expected = oggdec(files.stereo, 2);
    Samples ours = play_to_end(path);
    int64_t whole = (int64_t)fixtures::sounding_frames(ours);
    int64_t kept = (int64_t)(expected.size() / 2) - lost;
    EXPECT_NEAR((double)whole, (double)kept, 2048) << "lost " << lost;
    size_t before_gap = (size_t)granule(damaged - 1) - AUDIO_BLOCK_FRAMES;
    EXPECT_GT(fixtures::snr_db(ours, expected, 0, before_gap), 60);
    finish();
}

// A file cut anywhere is refused while its headers are incomplete, and
// otherwise plays what it holds and reports the end.
TEST_F(OggCodec, TruncatedFilesAreRefusedOrPlayToTheirEnd) {
    std::vector<unsigned char> bytes = fixtures::read_bytes(files.stereo);
    std::string path = files.scratch + "/cut.ogg";
    for (size_t length :
         {(size_t)0, (size_t)30, (size_t)3000, (size_t)6000, bytes.size() / 2, bytes.size() - 1}) {
        ASSERT_TRUE(fixtures::write_bytes(
            path, std::vector<unsigned char>(bytes.begin(), bytes.begin() + length)));
        driver.printed.clear();
        if (!driver.start(path)) {
            EXPECT_EQ(driver.printed, "Input does not appear to be an Ogg bitstream.\n") << length;
            continue;
        }
        EXPECT_GT(length, 3000u) << "the headers need more than this";
        driver.codec.play();
        for (int request = 0; request < 400 && !driver.at_end(); request++) driver.block();
        EXPECT_TRUE(driver.at_end()) << length;
        EXPECT_EQ(driver.printed.find("Could not seek"), std::string::npos) << length;
        finish();
    }
}

// A file overwritten while it plays: the stream breaks off, the rewind finds
// no stream to go back to, and the codec reports it and falls silent for good.
TEST_F(OggCodec, FailedRewindStopsTheCodec) {
    std::string path = files.scratch + "/overwritten.ogg";
    std::vector<unsigned char> bytes = fixtures::read_bytes(files.stereo);
    ASSERT_TRUE(fixtures::write_bytes(path, bytes));
    ASSERT_TRUE(driver.start(path));
    driver.codec.play();
    driver.blocks(3);
    FILE *file = fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::vector<unsigned char> zeros(bytes.size(), 0);
    fwrite(zeros.data(), 1, zeros.size(), file);
    fclose(file);

    for (int request = 0; request < 400 && !driver.at_end(); request++) driver.block();
    ASSERT_TRUE(driver.at_end());
    EXPECT_NE(driver.printed.find("Could not seek to start of file\n"), std::string::npos)
        << driver.printed;
    EXPECT_EQ(audio_get_channel_callback(0), nullptr);
    driver.codec.pause();  // the pause key does not bring it back
    EXPECT_TRUE(is_silent(driver.block()));
    finish();
    EXPECT_FALSE(ogg_inspect().decoder_open);
}

// A chained stream (files joined end to end) plays every link in order from
// the first. A read that reaches the next link delivers that link's frames,
// so a next link with more channels than the read had room for must not end
// the stream: the mono link ends one frame short of a block, so the read
// that reaches the stereo link asks for one mono frame, less than one stereo
// frame.
TEST_F(OggCodec, ChainedStreamPlaysEveryLinkInOrder) {
    using namespace fixtures;
    const struct {
        const char *name;
        int rate, channels;
        size_t frames;
        double frequency;
    } links[] = {{"link a", 44100, 2, 43 * AUDIO_BLOCK_FRAMES, 300},
                 {"link b", 44100, 1, 22 * AUDIO_BLOCK_FRAMES - 1, 440},
                 {"link c", 44100, 2, 44100, 600}};
    std::vector<unsigned char> chained;
    for (const auto &link : links) {
        std::string wav = files.scratch + "/" + link.name + ".wav";
        std::string ogg = files.scratch + "/" + link.name + ".ogg";
        double seconds = (link.frames + 0.5) / link.rate;
        ASSERT_TRUE(write_wav(wav, link.rate, link.channels,
                              sine(link.rate, link.channels, seconds, link.frequency, 12000)));
        ASSERT_TRUE(run("oggenc -Q -o " + quote(ogg) + " " + quote(wav)));
        std::vector<unsigned char> bytes = read_bytes(ogg);
        chained.insert(chained.end(), bytes.begin(), bytes.end());
    }
    std::string path = files.scratch + "/chained.ogg";
    ASSERT_TRUE(write_bytes(path, chained));

    Samples ours = play_to_end(path);
    size_t frames = links[0].frames + links[1].frames + links[2].frames;
    ASSERT_GE(ours.size() / 2, frames);
    EXPECT_LT(ours.size() / 2 - frames, (size_t)AUDIO_BLOCK_FRAMES);
    EXPECT_TRUE(is_silent(slice(ours, frames, AUDIO_BLOCK_FRAMES)));
    EXPECT_GT(fixtures::sounding_frames(ours), frames - 16);
    EXPECT_NEAR(crossings_per_second(slice(ours, 4096, 10000), 0), 600, 10);
    size_t before_end = frames;
    EXPECT_NEAR(crossings_per_second(slice(ours, before_end - 10000, 10000), 0), 1200, 10);
    finish();
}

// Nothing of the last track's end is left for the next one.
TEST_F(OggCodec, NextTrackStartsWithItsOwnFrames) {
    play_to_end(files.stereo);
    finish();
    ASSERT_TRUE(driver.start(files.mono));
    EXPECT_EQ(ogg_inspect().staged_count, 0u);
    driver.codec.play();
    Samples first = driver.block();
    finish();
    ASSERT_TRUE(driver.start(files.mono));
    driver.codec.play();
    EXPECT_EQ(first, driver.block());
    finish();
}

}  // namespace
