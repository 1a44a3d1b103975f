// The MP3 codec driven through its record, on files lame makes from signals
// written by the tests; the reference sound is libmad in its plainest loop.
#include <gtest/gtest.h>
#include <string.h>

#include <cmath>

#include "codecs/mp3/mp3_codec_internal.h"
#include "codecs/mp3/mp3_entry.h"
#include "codecs/mp3/mp3_scale.h"
#include "mp3_fixtures.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "shell/codec_registry.h"
#include "support/codec_driver.h"
#include "support/mpeg_frames.h"

using fixtures::CodecDriver;
using fixtures::is_silent;
using fixtures::Samples;
using fixtures::slice;

namespace {

class Mp3Codec : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fixtures::mp3_files().ready) GTEST_SKIP() << "lame is not installed; no MP3 fixtures";
    }
    const fixtures::Mp3Files &files = fixtures::mp3_files();
    CodecDriver driver{fill_mp3_codec};
};

// What the codec plays of a lame file: libmad's plain decode of its frames
// after the tag frame that lame writes first. The tag frame decodes to
// silence and lame starts the bit reservoir afresh behind it, so leaving it
// out changes nothing else.
Samples reference(const std::string &path) {
    std::vector<unsigned char> bytes = fixtures::read_bytes(path);
    std::vector<size_t> frames = fixtures::mpeg_frame_offsets(bytes);
    if (frames.size() < 2) return {};
    return fixtures::libmad_decode(
        std::vector<unsigned char>(bytes.begin() + frames[1], bytes.end()));
}

// MPEG-1 layer III bit rates by the header's index, in kbit/s.
int frame_kbits(const std::vector<unsigned char> &bytes, size_t frame) {
    static const int rates[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                  112, 128, 160, 192, 224, 256, 320, 0};
    return rates[bytes[frame + 2] >> 4];
}

TEST(Mp3Scale, MapsLibmadFixedPointToSixteenBits) {
    const struct {
        int32_t in;
        int16_t out;
    } cases[] = {{0x10000000, 32767},
                 {0x0FFFFFFF, 32767},
                 {0x0FFFDFFF, 32766},
                 {8192, 1},
                 {8191, 0},
                 {0, 0},
                 {-1, -1},
                 {-8193, -2},
                 {-0x0FFFFFFF, -32768},
                 {-0x10000000, -32767},
                 {INT32_MIN, -32767},
                 {INT32_MAX, 32767}};
    for (const auto &c : cases) EXPECT_EQ(mp3_scale_sample(c.in), c.out) << c.in;
}

TEST(Mp3Record, ClaimsMp3FilesWithEveryOperation) {
    PlayerCodec record{};
    fill_mp3_codec(&record);
    EXPECT_STREQ(record.suffixes[0], "mp3");
    EXPECT_EQ(record.suffixes[1][0], 0);
    EXPECT_TRUE(record.init && record.load && record.play && record.pause && record.stop &&
                record.end && record.time_text && record.at_end);
    EXPECT_TRUE(suffix_matches("SONG.MP3", record.suffixes[0]));
    EXPECT_TRUE(suffix_matches("remixmp3", record.suffixes[0]));
}

TEST(Mp3Text, PositionAndDurationFormats) {
    const struct {
        uint32_t seconds;
        uint32_t fraction;
        const char *position;
        const char *duration;
    } cases[] = {
        {0, 0, "00:00:00", "0:00.000"},
        {3723, 0, "01:02:03", "62:03.000"},
        {205, 352800000 / 2, "00:03:25", "3:25.500"},
        // 38 frames of 1152 samples at 44100 Hz: 0.99265... s, truncated.
        {0, 38 * 1152 * (352800000 / 44100), "00:00:00", "0:00.992"},
        {187, 52 * 352800, "00:03:07", "3:07.052"},
    };
    for (const auto &c : cases) {
        char text[80];
        mp3_format_position(c.seconds, c.fraction, text, sizeof text);
        EXPECT_STREQ(text, c.position);
        mp3_format_duration(c.seconds, c.fraction, text, sizeof text);
        EXPECT_STREQ(text, c.duration);
    }
}

// A missing file fails without a word; one too large for the heap says so.
TEST_F(Mp3Codec, RefusedFiles) {
    std::string huge = files.scratch + "/huge.mp3";
    ASSERT_TRUE(fixtures::run("truncate -s 129M " + fixtures::quote(huge)));  // sparse
    const struct {
        std::string path;
        const char *printed;
    } cases[] = {{files.scratch + "/no such file.mp3", ""}, {huge, "Error allocing\n"}};
    for (const auto &c : cases) {
        driver.printed.clear();
        EXPECT_FALSE(driver.start(c.path)) << c.path;
        EXPECT_EQ(driver.printed, c.printed);
        driver.codec.play();  // the shell would not, but the fill stays silent
        EXPECT_TRUE(is_silent(driver.block()));
    }
}

TEST_F(Mp3Codec, SilentUntilPlayThenTheDecodedStream) {
    ASSERT_TRUE(driver.start(files.stereo));
    EXPECT_TRUE(is_silent(driver.block()));
    driver.codec.play();
    Samples ours = driver.blocks(40);
    Samples expected = slice(reference(files.stereo), 0, 40 * AUDIO_BLOCK_FRAMES);
    EXPECT_EQ(ours, expected);
    driver.codec.stop();
    driver.codec.end();
    EXPECT_EQ(audio_get_channel_callback(0), nullptr);
}

// lame's first frame is its tag ("Info" at a constant rate, "Xing" at a
// variable one): not played, not counted, and not the source of the header
// line, on every pass. The sound then lines up with mpg123's whole frames.
TEST_F(Mp3Codec, EncoderTagFrameIsNeitherPlayedNorCounted) {
    for (const std::string *path : {&files.stereo, &files.vbr, &files.mono}) {
        SCOPED_TRACE(*path);
        std::vector<unsigned char> bytes = fixtures::read_bytes(*path);
        std::vector<size_t> frames = fixtures::mpeg_frame_offsets(bytes);
        ASSERT_GT(frames.size(), 40u);
        ASSERT_TRUE(memcmp(&bytes[frames[0] + 36], "Info", 4) == 0 ||
                    memcmp(&bytes[frames[0] + 36], "Xing", 4) == 0 ||
                    memcmp(&bytes[frames[0] + 21], "Info", 4) == 0)
            << "lame wrote no tag frame";
        driver.printed.clear();
        ASSERT_TRUE(driver.start(*path));
        driver.codec.play();
        Samples first_pass;
        for (int request = 0; request < 400 && !driver.at_end(); request++) {
            Samples one = driver.block();
            first_pass.insert(first_pass.end(), one.begin(), one.end());
        }
        EXPECT_EQ(mp3_inspect().frames_decoded, frames.size() - 1);
        char header[80];
        snprintf(header, sizeof header, "%d kb/s audio MPEG layer III stream at 44100Hz\n",
                 frame_kbits(bytes, frames[1]));
        EXPECT_EQ(driver.printed, header);
        Samples expected = reference(*path);
        EXPECT_EQ(slice(first_pass, 0, expected.size() / 2), expected);
        // The next pass starts with the first audio frame too.
        Samples second_pass = driver.blocks(4);
        EXPECT_EQ(mp3_inspect().frames_decoded, frames.size() - 1 + 4);
        size_t settled = 2 * 1152;
        EXPECT_EQ(slice(second_pass, settled, 1024), slice(expected, settled, 1024));
        driver.codec.stop();
        driver.codec.end();

        if (!fixtures::have_tool("mpg123")) continue;
        std::string raw = files.scratch + "/mpg123.raw";
        ASSERT_TRUE(fixtures::run("mpg123 -q --no-gapless --stereo -e s16 -s " +
                                  fixtures::quote(*path) + " > " + fixtures::quote(raw)));
        Samples theirs = fixtures::read_raw(raw);
        // At shift 0: a frame early or late, the two would not match at all.
        EXPECT_GT(fixtures::snr_db(first_pass, theirs, 0, theirs.size() / 2), 60);
    }
}

TEST_F(Mp3Codec, SingleChannelPlaysOnBothSides) {
    ASSERT_TRUE(driver.start(files.mono));
    driver.codec.play();
    Samples ours = driver.blocks(30);
    bool sound = false;
    for (size_t i = 0; i < ours.size(); i += 2) {
        ASSERT_EQ(ours[i], ours[i + 1]) << "frame " << i / 2;
        sound = sound || ours[i] != 0;
    }
    EXPECT_TRUE(sound);
    driver.codec.stop();
    driver.codec.end();
}

// With 1152-sample frames each block takes one frame and keeps the rest,
// until the store holds a whole block and the next request decodes nothing.
TEST_F(Mp3Codec, LeftoverStoreFollowsTheFrameLength) {
    ASSERT_TRUE(driver.start(files.untagged));
    driver.codec.play();
    const int pattern[9] = {128, 256, 384, 512, 640, 768, 896, 1024, 0};
    for (int request = 0; request < 18; request++) {
        driver.block();
        Mp3Inspection state = mp3_inspect();
        EXPECT_EQ(state.leftover_count, pattern[request % 9]) << "request " << request;
        EXPECT_EQ(state.frames_decoded, (uint32_t)(request / 9 * 8 + std::min(request % 9 + 1, 8)));
    }
    driver.codec.stop();
    driver.codec.end();
}

// Frames of 576 samples at 22050 Hz followed by frames of 1152 at 44100 Hz:
// runs of 1 to 16 short frames, each followed by a few long ones, put the
// change of length and rate at every point of a block. The sound must come
// out whole and in order: each short run at twice its frames (the resampler
// letting out its last frames before the long ones), the long frames exactly
// as decoded, and the rest of the last block silent.
TEST_F(Mp3Codec, ChangingFrameLengthsAndRatesLoseNothing) {
    std::vector<unsigned char> half = fixtures::read_bytes(files.half_rate);
    std::vector<unsigned char> full =
        fixtures::first_mpeg_frames(fixtures::read_bytes(files.untagged), 3);
    std::vector<unsigned char> mixed;
    for (size_t half_frames = 1; half_frames <= 16; half_frames++) {
        std::vector<unsigned char> run = fixtures::first_mpeg_frames(half, half_frames);
        mixed.insert(mixed.end(), run.begin(), run.end());
        mixed.insert(mixed.end(), full.begin(), full.end());
    }
    std::string path = files.scratch + "/mixed.mp3";
    ASSERT_TRUE(fixtures::write_bytes(path, mixed));
    Samples expected = fixtures::libmad_decode(mixed);
    ASSERT_EQ(expected.size() / 2, (size_t)(136 * 576 + 48 * 1152));

    ASSERT_TRUE(driver.start(path));
    driver.codec.play();
    Samples ours;
    int most_left_over = 0;
    for (int request = 0; request < 400 && !driver.at_end(); request++) {
        Samples one = driver.block();
        ours.insert(ours.end(), one.begin(), one.end());
        most_left_over = std::max(most_left_over, mp3_inspect().leftover_count);
    }
    ASSERT_TRUE(driver.at_end());
    EXPECT_GT(most_left_over, AUDIO_BLOCK_FRAMES);
    // Each run of short frames comes out within a frame of twice its length.
    const long runs = 16, played = (136 + 48) * 1152;
    long sounding = (long)fixtures::sounding_frames(ours);
    EXPECT_NEAR(sounding, played, runs);
    // The last three long frames, found within that slack, are untouched.
    Samples last = slice(expected, expected.size() / 2 - 3 * 1152, 3 * 1152);
    Samples around = slice(ours, (size_t)(played - 3 * 1152 - 2 * runs), 3 * 1152 + 4 * runs);
    long shift = fixtures::best_shift(around, last, 2 * runs);
    EXPECT_TRUE(std::isinf(fixtures::snr_db(around, last, shift, 3 * 1152)));
    driver.codec.stop();
    driver.codec.end();
}

// Pausing, and stopping followed by the pause key, resume exactly where the
// sound stood, leftover frames first.
TEST_F(Mp3Codec, PauseAndStopResumeWhereTheSoundStood) {
    Samples expected = slice(reference(files.stereo), 0, 12 * AUDIO_BLOCK_FRAMES);
    for (bool use_stop : {false, true}) {
        ASSERT_TRUE(driver.start(files.stereo));
        driver.codec.play();
        Samples ours = driver.blocks(5);
        uint32_t frames = mp3_inspect().frames_decoded;
        std::string position = driver.time_text();
        if (use_stop)
            driver.codec.stop();
        else
            driver.codec.pause();
        for (int i = 0; i < 3; i++) EXPECT_TRUE(is_silent(driver.block()));
        EXPECT_EQ(mp3_inspect().frames_decoded, frames);
        EXPECT_EQ(driver.time_text(), position);
        driver.codec.pause();
        Samples rest = driver.blocks(7);
        ours.insert(ours.end(), rest.begin(), rest.end());
        EXPECT_EQ(ours, expected) << (use_stop ? "stop" : "pause");
        driver.codec.stop();
        driver.codec.end();
    }
}

TEST_F(Mp3Codec, HeaderLineOncePerTrackOnRow29) {
    for (int track = 0; track < 2; track++) {
        driver.printed.clear();
        ASSERT_TRUE(driver.start(files.stereo));
        driver.codec.play();
        EXPECT_EQ(driver.printed, "");
        driver.block();
        EXPECT_EQ(driver.printed, "128 kb/s audio MPEG layer III stream at 44100Hz\n");
        EXPECT_EQ(console_get_x(), 0);
        EXPECT_EQ(console_get_y(), 30);
        driver.blocks(20);
        EXPECT_EQ(driver.printed, "128 kb/s audio MPEG layer III stream at 44100Hz\n");
        driver.codec.stop();
        driver.codec.end();
    }
}

// A last frame that ends exactly at the end of the file is still heard.
TEST_F(Mp3Codec, StatisticsLineCountsEveryFrameUpToTheLast) {
    ASSERT_TRUE(driver.start(files.frames38));
    driver.codec.play();
    for (int request = 0; request < 60 && !driver.at_end(); request++) driver.block();
    ASSERT_TRUE(driver.at_end());
    EXPECT_EQ(mp3_inspect().frames_decoded, 38u);
    driver.printed.clear();
    driver.codec.stop();
    driver.codec.end();
    EXPECT_EQ(driver.printed, "38 frames decoded (0:00.992).\n");
}

TEST_F(Mp3Codec, EndOfDataRepeatsFromTheFirstFrame) {
    Samples expected = reference(files.stereo);
    ASSERT_TRUE(driver.start(files.stereo));
    driver.codec.play();
    Samples first_pass;
    int request = 0;
    for (; request < 400 && !driver.at_end(); request++) {
        Samples one = driver.block();
        first_pass.insert(first_pass.end(), one.begin(), one.end());
    }
    ASSERT_TRUE(driver.at_end());
    size_t whole = expected.size() / 2;
    EXPECT_EQ(first_pass.size() / 2, (whole / AUDIO_BLOCK_FRAMES + 1) * AUDIO_BLOCK_FRAMES);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), first_pass.begin()));
    EXPECT_TRUE(is_silent(Samples(first_pass.begin() + expected.size(), first_pass.end())));

    // The position goes on counting; the sound starts again from the top.
    std::string at_end_position = driver.time_text();
    Samples second_pass = driver.blocks(6);
    EXPECT_TRUE(driver.at_end());
    EXPECT_GE(driver.time_text(), at_end_position);
    EXPECT_EQ(mp3_inspect().frames_decoded, (uint32_t)(whole / 1152 + 6 * 1024 / 1152 + 1));
    // Once the synthesis filters have forgotten the last pass, the output is
    // the track's start again, sample for sample.
    size_t settled = 2 * 1152;
    EXPECT_EQ(slice(second_pass, settled, 6 * 1024 - settled),
              slice(expected, settled, 6 * 1024 - settled));
    driver.codec.stop();
    driver.codec.end();
}

TEST_F(Mp3Codec, DamagedDataIsReportedAndPlayedPast) {
    std::vector<unsigned char> bytes = fixtures::read_bytes(files.untagged);
    std::vector<size_t> offsets = fixtures::mpeg_frame_offsets(bytes);
    ASSERT_GT(offsets.size(), 60u);
    bytes.insert(bytes.begin() + offsets[40], 300, 0x00);
    std::string path = files.scratch + "/damaged.mp3";
    ASSERT_TRUE(fixtures::write_bytes(path, bytes));

    ASSERT_TRUE(driver.start(path));
    driver.codec.play();
    int request = 0;
    for (; request < 400 && !driver.at_end(); request++) driver.block();
    ASSERT_TRUE(driver.at_end());
    EXPECT_NE(driver.printed.find("recoverable frame level error (lost synchronization)\n"),
              std::string::npos)
        << driver.printed;
    EXPECT_EQ(driver.printed.find("unrecoverable"), std::string::npos);
    EXPECT_GE(mp3_inspect().frames_decoded, offsets.size() - 2);
    driver.codec.stop();
    driver.codec.end();
}

// A file cut anywhere plays its whole frames and then reports the end.
TEST_F(Mp3Codec, TruncatedFilesPlayTheirWholeFrames) {
    std::vector<unsigned char> bytes = fixtures::read_bytes(files.untagged);
    std::vector<size_t> offsets = fixtures::mpeg_frame_offsets(bytes);
    ASSERT_GT(offsets.size(), 10u);
    const struct {
        size_t length;
        uint32_t whole_frames;
    } cases[] = {{0, 0},
                 {offsets[1] - 1, 0},
                 {offsets[1], 1},
                 {offsets[5] + 100, 5},
                 {bytes.size() - 1, (uint32_t)offsets.size() - 1}};
    std::string path = files.scratch + "/cut.mp3";
    for (const auto &c : cases) {
        ASSERT_TRUE(fixtures::write_bytes(
            path, std::vector<unsigned char>(bytes.begin(), bytes.begin() + c.length)));
        ASSERT_TRUE(driver.start(path));
        driver.codec.play();
        for (int request = 0; request < 200 && !driver.at_end(); request++) driver.block();
        EXPECT_TRUE(driver.at_end()) << c.length;
        EXPECT_EQ(mp3_inspect().frames_decoded, c.whole_frames) << c.length;
        driver.codec.stop();
        driver.codec.end();
    }
    EXPECT_EQ(driver.printed.find("error"), std::string::npos) << driver.printed;
}

// A new track never begins with what the last one left over.
TEST_F(Mp3Codec, InitDiscardsTheLastTracksLeftover) {
    ASSERT_TRUE(driver.start(files.stereo));
    driver.codec.play();
    driver.blocks(3);
    ASSERT_GT(mp3_inspect().leftover_count, 0);
    driver.codec.stop();
    driver.codec.end();

    ASSERT_TRUE(driver.start(files.mono));
    EXPECT_EQ(mp3_inspect().leftover_count, 0);
    driver.codec.play();
    EXPECT_EQ(driver.block(), slice(reference(files.mono), 0, AUDIO_BLOCK_FRAMES));
    driver.codec.stop();
    driver.codec.end();
}

}  // namespace
