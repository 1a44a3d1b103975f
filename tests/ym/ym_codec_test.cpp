// The YM codec driven through its record the way the player screen does, with
// the channel-0 fill callback called directly, on songs from the YM writer.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "codecs/ym/ym_entry.h"
#include "host/services/host_io.h"
#include "platform/audio.h"
#include "shell/codec_registry.h"
#include "support/audio_pump.h"
#include "support/codec_driver.h"
#include "ym/ym_music.h"
#include "ym_writer.h"

namespace {

using fixtures::is_silent;

class YmCodec : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::string(SONAVEL_BINARY_DIR) + "/tests/ym_fixtures";
        mkdir(folder.c_str(), 0755);
        ASSERT_TRUE(host_set_ms0_root(folder.c_str()));
    }
    void TearDown() override { codec.end(); }

    // Writes the bytes as ms0:/<name> and loads them after init(0).
    int start(const std::string &name, const std::vector<uint8_t> &bytes) {
        FILE *f = fopen((folder + "/" + name).c_str(), "wb");
        EXPECT_TRUE(f != nullptr);
        if (f == nullptr) return 0;
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        printed.clear();
        return driver.load("ms0:/" + name);
    }
    std::vector<int16_t> block(unsigned int frames = AUDIO_BLOCK_FRAMES) {
        EXPECT_TRUE(driver.bound());
        return driver.codec_block(frames);
    }
    std::string time_text() { return driver.time_text(); }

    fixtures::CodecDriver driver{fill_ym_codec};
    PlayerCodec &codec = driver.codec;
    std::string &printed = driver.printed;  // console text since the last start
    std::string folder;
};

// A song of `frames` frames at 50 Hz: a tone on voice A that changes every
// frame, so that any two stretches of it differ; its loop starts at
// `loop_frame`.
std::vector<uint8_t> song(int frames, const std::string &title = "Fixture",
                          uint32_t loop_frame = 0) {
    YmWriterSong w;
    w.title = title;
    w.loop_frame = loop_frame;
    w.author = "Someone";
    w.comment = "Made for the codec tests";
    w.frames = ym_frames_changing_tone(frames);
    return ym_writer_pack(ym_writer_build(w), "FIXTURE.YM");
}

TEST_F(YmCodec, ClaimsYmFilesWithEveryOperation) {
    EXPECT_STREQ(codec.suffixes[0], ".ym");
    EXPECT_EQ(codec.suffixes[1][0], 0);
    EXPECT_TRUE(codec.init && codec.load && codec.play && codec.pause && codec.stop && codec.end &&
                codec.time_text && codec.at_end);
    EXPECT_TRUE(suffix_matches("a.ym", codec.suffixes[0]));
    EXPECT_TRUE(suffix_matches("TUNE.YM", codec.suffixes[0]));
    EXPECT_FALSE(suffix_matches("ym", codec.suffixes[0]));
}

TEST_F(YmCodec, LoadPrintsTheFourHeaderLines) {
    ASSERT_EQ(start("header.ym", song(3250, "Tune")), 1);  // 65 s
    EXPECT_EQ(printed,
              "\n\nName.....: Tune\nAuthor...: Someone\nComment..: Made for the codec tests\n"
              "Duration.: 1:05\n");
    ASSERT_EQ(start("short.ym", song(10)), 1);  // 0.2 s
    EXPECT_NE(printed.find("Duration.: 0:00\n"), std::string::npos) << printed;
}

// Both sides carry the library's own mono sample, unchanged: the same bytes
// rendered by a second music object give the expected signal. The widening
// works in rounds of frames, so a few blocks of other sizes check its ends.
TEST_F(YmCodec, SilentUntilPlayThenBothSidesEqual) {
    std::vector<uint8_t> bytes = song(500);
    ASSERT_EQ(start("play.ym", bytes), 1);
    EXPECT_TRUE(is_silent(block()));
    EXPECT_EQ(time_text(), "0:00");
    YmMusic *reference = ym_music_create(AUDIO_SAMPLE_RATE);
    ASSERT_TRUE(ym_music_load_memory(reference, bytes.data(), bytes.size(), "play.ym"));
    ym_music_play(reference);
    codec.play();
    for (int b = 0; b < 50; b++) {
        static const unsigned int kOddSizes[] = {1, 7, 9, 1023};
        unsigned int frames = b >= 20 && b < 24 ? kOddSizes[b - 20] : AUDIO_BLOCK_FRAMES;
        std::vector<int16_t> samples = block(frames);
        std::vector<int16_t> mono(frames);
        ym_music_compute(reference, mono.data(), mono.size());
        for (size_t k = 0; k < frames; k++) {
            ASSERT_EQ(samples[2 * k], mono[k]) << "block " << b << " frame " << k;
            ASSERT_EQ(samples[2 * k + 1], mono[k]) << "block " << b << " frame " << k;
        }
        if (b == 10) {
            EXPECT_FALSE(is_silent(samples));
        }
    }
    EXPECT_EQ(time_text(), "0:01");  // 46 blocks and 1040 frames: 1.09 s
    ym_music_destroy(reference);
}

TEST_F(YmCodec, SecondPlayChangesNothingAndPauseToggles) {
    ASSERT_EQ(start("toggle.ym", song(500)), 1);
    codec.play();
    codec.play();
    EXPECT_FALSE(is_silent(block()));  // still playing
    codec.pause();
    std::string before = time_text();
    for (int b = 0; b < 100; b++) EXPECT_TRUE(is_silent(block()));
    EXPECT_EQ(time_text(), before);
    codec.pause();
    EXPECT_FALSE(is_silent(block()));
}

TEST_F(YmCodec, StopThenPauseResumesWhereTheMusicStood) {
    std::vector<uint8_t> bytes = song(500);
    ASSERT_EQ(start("ref.ym", bytes), 1);
    codec.play();
    std::vector<std::vector<int16_t>> reference;
    for (int b = 0; b < 20; b++) reference.push_back(block());
    codec.end();

    ASSERT_EQ(start("resume.ym", bytes), 1);
    codec.play();
    for (int b = 0; b < 10; b++) EXPECT_EQ(block(), reference[b]);
    codec.stop();
    std::string stood = time_text();
    for (int b = 0; b < 5; b++) EXPECT_TRUE(is_silent(block()));
    codec.stop();
    EXPECT_EQ(time_text(), stood);
    codec.pause();
    for (int b = 10; b < 20; b++) EXPECT_EQ(block(), reference[b]) << "block " << b;
}

TEST_F(YmCodec, AtItsEndTheSongGoesOnFromItsLoopFrameWithAtEndRaised) {
    // 3 s of frames, the loop from frame 50 (1 s): the end falls in block 129
    // (sample 132300). The codec's blocks are the library's own looping music,
    // sample for sample, and at_end turns 1 in the block of the end and stays.
    std::vector<uint8_t> bytes = song(150, "Loop", 50);
    ASSERT_EQ(start("loop.ym", bytes), 1);
    YmMusic *reference = ym_music_create(AUDIO_SAMPLE_RATE);
    ASSERT_TRUE(ym_music_load_memory(reference, bytes.data(), bytes.size(), "loop.ym"));
    ym_music_set_loop_mode(reference, true);
    ym_music_play(reference);
    codec.play();
    int first_end = -1;
    std::string after_end, later;
    for (int b = 0; b < 200; b++) {
        std::vector<int16_t> samples = block();
        std::vector<int16_t> mono(AUDIO_BLOCK_FRAMES);
        ym_music_compute(reference, mono.data(), mono.size());
        for (size_t k = 0; k < mono.size(); k++) ASSERT_EQ(samples[2 * k], mono[k]) << b;
        if (codec.at_end() == 1 && first_end < 0) first_end = b;
        if (first_end >= 0) {
            ASSERT_EQ(codec.at_end(), 1) << "block " << b;
            EXPECT_FALSE(is_silent(samples)) << "block " << b;
        }
        if (b == 150) after_end = time_text();
    }
    later = time_text();
    EXPECT_EQ(first_end, 129);
    EXPECT_EQ(after_end, "0:01") << "back at the loop frame";
    EXPECT_EQ(later, "0:02") << "and moving on";
    ym_music_destroy(reference);
    ASSERT_EQ(start("again.ym", song(50)), 1);
    EXPECT_EQ(codec.at_end(), 0) << "the next load clears the end";
}

TEST_F(YmCodec, PositionTextCountsMinutesAndSeconds) {
    ASSERT_EQ(start("long.ym", song(3250)), 1);
    codec.play();
    // 61.5 s of blocks.
    for (int b = 0; b < 61500 * 441 / 10240 + 1; b++) block();
    EXPECT_EQ(time_text(), "1:01");
}

TEST_F(YmCodec, FailedLoadPrintsNothingAndStaysSilent) {
    std::vector<uint8_t> ym4 = ym_writer_build(YmWriterSong());
    ym4[2] = '4';
    for (const std::vector<uint8_t> &bytes : {std::vector<uint8_t>{'n', 'o'}, ym4}) {
        EXPECT_EQ(start("bad.ym", bytes), 0);
        EXPECT_EQ(printed, "");
        codec.play();  // the shell would not, but the callback must stay silent
        EXPECT_TRUE(is_silent(block()));
        codec.stop();
    }
    codec.init(0);
    EXPECT_EQ(codec.load("ms0:/missing.ym"), 0);
}

TEST_F(YmCodec, EndWaitsForTheBlockBeingComputed) {
    std::vector<uint8_t> bytes = song(3000);
    fixtures::AudioThreadPump audio;
    for (int round = 0; round < 20; round++) {
        ASSERT_EQ(start("race.ym", bytes), 1);
        codec.play();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        codec.stop();
        codec.end();
    }
}

}  // namespace
