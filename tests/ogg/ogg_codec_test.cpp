// The Ogg Vorbis codec driven through its record, on files oggenc makes from
// signals written by the tests; the reference sound is oggdec's.
// The console's file services first: their stat record's field names are
// macros in <sys/stat.h>, which the test framework brings in.
#include "sce/io.h"
// clang-format off
#include <gtest/gtest.h>
// clang-format on
#include <math.h>
#include <string.h>

#include <atomic>
#include <thread>

#include "codecs/ogg/ogg_codec_internal.h"
#include "codecs/ogg/ogg_stereo.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "support/codec_driver.h"
#include "support/fixtures.h"

using fixtures::CodecDriver;
using fixtures::is_silent;
using fixtures::Samples;
using fixtures::slice;

namespace {

struct OggFiles {
    bool ready = false;
    std::string scratch;  // this process's own folder for files a test writes
    std::string stereo;   // 3 s, 44100 Hz, quality 4 (VBR)
    std::string cbr;      // 2 s, managed at exactly 128 kbit/s
    std::string mono;     // 2 s, 44100 Hz, a 441 Hz sine
    std::string three;    // 1 s, three channels: 300, 500 and 700 Hz in WAV order L R C
    std::string not_vorbis;
};

bool make_files(const std::string &dir) {
    using namespace fixtures;
    Samples three(44100 * 3);
    for (size_t i = 0; i < 44100; i++)
        for (int c = 0; c < 3; c++)
            three[i * 3 + c] =
                (int16_t)lrint(12000 * sin(2 * M_PI * (300 + 200 * c) * i / 44100.0));
    auto encode = [&](const std::string &name, const std::string &options) {
        return run("oggenc -Q " + options + " -o " + quote(dir + "/" + name + ".ogg") + " " +
                   quote(dir + "/" + name + ".wav"));
    };
    return write_wav(dir + "/stereo.wav", 44100, 2, tones(44100, 2, 3.0)) &&
           write_wav(dir + "/cbr.wav", 44100, 2, tones(44100, 2, 2.0)) &&
           write_wav(dir + "/mono.wav", 44100, 1, sine(44100, 1, 2.0, 441, 16000)) &&
           write_wav(dir + "/three.wav", 44100, 3, three) &&
           write_bytes(dir + "/not vorbis.ogg", std::vector<unsigned char>(5000, 'x')) &&
           encode("stereo", "-q 4") && encode("cbr", "--managed -b 128 -m 128 -M 128") &&
           encode("mono", "-q 3") && encode("three", "-q 4");
}

const OggFiles &ogg_files() {
    static const OggFiles files = [] {
        using namespace fixtures;
        OggFiles made;
        if (!have_tool("oggenc") || !have_tool("oggdec")) return made;
        std::string dir = shared_dir(SONAVEL_BINARY_DIR, "tests/ogg-fixtures", make_files);
        if (dir.empty()) return made;
        made.ready = true;
        made.scratch = scratch_dir(SONAVEL_BINARY_DIR "/tests");
        made.stereo = dir + "/stereo.ogg";
        made.cbr = dir + "/cbr.ogg";
        made.mono = dir + "/mono.ogg";
        made.three = dir + "/three.ogg";
        made.not_vorbis = dir + "/not vorbis.ogg";
        return made;
    }();
    return files;
}

// oggdec's decoding as stereo frames.
Samples oggdec(const std::string &path, int channels) {
    std::string raw = fixtures::scratch_dir(SONAVEL_BINARY_DIR "/tests") + "/oggdec.raw";
    if (!fixtures::run("oggdec -Q -R -b 16 -e 0 -s 1 -o " + fixtures::quote(raw) + " " +
                       fixtures::quote(path)))
        return {};
    return fixtures::to_stereo(fixtures::read_raw(raw), channels);
}

// Zero crossings per second of one side: twice a pure tone's frequency.
double crossings_per_second(const Samples &stereo, int side) {
    int crossings = 0;
    for (size_t i = 2 + side; i < stereo.size(); i += 2)
        if ((stereo[i - 2] < 0) != (stereo[i] < 0)) crossings++;
    return crossings * 44100.0 / (stereo.size() / 2);
}

class OggCodec : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ogg_files().ready) GTEST_SKIP() << "oggenc/oggdec are not installed; no Ogg fixtures";
    }
    // Plays from the start until at_end turns 1; the blocks up to and
    // including the silent one where the stream ended.
    Samples play_to_end(const std::string &path) {
        EXPECT_TRUE(driver.start(path));
        driver.codec.play();
        Samples all;
        for (int request = 0; request < 2000 && !driver.at_end(); request++) {
            Samples one = driver.block();
            all.insert(all.end(), one.begin(), one.end());
        }
        EXPECT_TRUE(driver.at_end());
        return all;
    }
    void finish() {
        driver.codec.stop();
        driver.codec.end();
    }
    const OggFiles &files = ogg_files();
    CodecDriver driver{fill_ogg_codec};
};

TEST(OggRecord, ClaimsOggFilesWithEveryOperation) {
    PlayerCodec record{};
    fill_ogg_codec(&record);
    EXPECT_STREQ(record.suffixes[0], "ogg");
    EXPECT_EQ(record.suffixes[1][0], 0);
    EXPECT_TRUE(record.init && record.load && record.play && record.pause && record.stop &&
                record.end && record.time_text && record.at_end);
    EXPECT_TRUE(suffix_matches("Tune.OGG", record.suffixes[0]));
}

TEST(OggText, TimeTextFromMilliseconds) {
    const struct {
        uint32_t milliseconds;
        const char *text;
    } cases[] = {{0, "00:00:00"},       {999, "00:00:00"},        {205999, "00:03:25"},
                 {3723000, "01:02:03"}, {360000000, "100:00:00"}, {4294967295u, "1193:02:47"}};
    for (const auto &c : cases) {
        char text[CODEC_TIME_TEXT_SIZE];
        ogg_format_time(c.milliseconds, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.milliseconds;
    }
}

TEST(OggStereo, MonoOnBothSidesAndWiderStreamsTheirFirstTwo) {
    const struct {
        int channels;
        int left, right;
    } picks[] = {{1, 0, 0}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}, {5, 0, 1},
                 {6, 0, 1}, {7, 0, 1}, {8, 0, 1}, {9, 0, 1}};
    for (const auto &p : picks) {
        // Three frames whose samples name their frame and channel.
        int16_t data[3 * 9 * 2] = {};
        for (int f = 0; f < 3; f++)
            for (int c = 0; c < p.channels; c++) data[f * p.channels + c] = (int16_t)(100 * f + c);
        ogg_to_stereo(data, 3, p.channels);
        for (int f = 0; f < 3; f++) {
            EXPECT_EQ(data[2 * f], 100 * f + p.left) << p.channels << " channels, frame " << f;
            EXPECT_EQ(data[2 * f + 1], 100 * f + p.right) << p.channels << " channels, frame " << f;
        }
    }
}

TEST_F(OggCodec, InformationLinesOnRow29) {
    const struct {
        std::string path;
        std::string first_line;
    } cases[] = {
        {files.stereo, "2 channel, 128 kb/s VBR OGG Vorbis audio stream at 44100Hz\n"},
        {files.cbr, "2 channel, 128 kb/s CBR OGG Vorbis audio stream at 44100Hz\n"},
        {files.mono, "1 channel, 80 kb/s VBR OGG Vorbis audio stream at 44100Hz\n"},
    };
    for (const auto &c : cases) {
        driver.printed.clear();
        ASSERT_TRUE(driver.start(c.path));
        std::string first = driver.printed.substr(0, driver.printed.find('\n') + 1);
        EXPECT_EQ(first, c.first_line);
        EXPECT_EQ(driver.printed.rfind("Encoded by: Xiph.Org libVorbis", first.size()),
                  first.size())
            << driver.printed;
        EXPECT_EQ(console_get_y(), 31);
        finish();
    }
}

TEST_F(OggCodec, MissingFileIsReported) {
    EXPECT_FALSE(driver.start(files.scratch + "/no such file.ogg"));
    EXPECT_EQ(driver.printed, "could not open file ms0:/no such file.ogg\n");
    EXPECT_TRUE(is_silent(driver.block()));
}

// The refused file is closed by load itself: no end follows a failed load.
// The file services hand out the lowest free handle, so a handle left open
// would show as a different handle for the next file opened.
TEST_F(OggCodec, NonVorbisFileIsRefusedAndClosed) {
    EXPECT_FALSE(driver.start(files.not_vorbis));
    EXPECT_EQ(driver.printed, "Input does not appear to be an Ogg bitstream.\n");
    EXPECT_FALSE(ogg_inspect().decoder_open);
    SceUID before = sceIoOpen("ms0:/stereo.ogg", PSP_O_RDONLY, 0777);
    sceIoClose(before);
    EXPECT_FALSE(driver.start(files.not_vorbis));
    SceUID after = sceIoOpen("ms0:/stereo.ogg", PSP_O_RDONLY, 0777);
    sceIoClose(after);
    EXPECT_GT(before, 0);
    EXPECT_EQ(before, after);
}

TEST_F(OggCodec, StereoStreamMatchesOggdec) {
    Samples expected = oggdec(files.stereo, 2);
    ASSERT_FALSE(expected.empty());
    Samples ours = play_to_end(files.stereo);
    unsigned tail = ogg_inspect().staged_count;
    size_t whole = ours.size() / 2 - AUDIO_BLOCK_FRAMES + tail;
    EXPECT_EQ(whole, expected.size() / 2);
    EXPECT_GT(fixtures::snr_db(ours, expected, 0, ours.size() / 2 - AUDIO_BLOCK_FRAMES), 60);
    finish();
}

// One channel on both sides at its own speed: every frame once, the same
// frames oggdec gives, with the tone's pitch kept.
TEST_F(OggCodec, SingleChannelPlaysOnBothSidesAtItsSpeed) {
    Samples expected = oggdec(files.mono, 1);
    ASSERT_FALSE(expected.empty());
    Samples ours = play_to_end(files.mono);
    for (size_t i = 0; i < ours.size(); i += 2)
        ASSERT_EQ(ours[i], ours[i + 1]) << "frame " << i / 2;
    size_t whole = ours.size() / 2 - AUDIO_BLOCK_FRAMES + ogg_inspect().staged_count;
    EXPECT_EQ(whole, expected.size() / 2);
    EXPECT_GT(fixtures::snr_db(ours, expected, 0, ours.size() / 2 - AUDIO_BLOCK_FRAMES), 60);
    EXPECT_NEAR(crossings_per_second(slice(ours, 4096, 44100), 0), 882, 10);
    finish();
}

TEST_F(OggCodec, ThreeChannelsPlayTheirFirstTwo) {
    ASSERT_TRUE(driver.start(files.three));
    driver.codec.play();
    Samples ours = slice(driver.blocks(40), 4096, 30000);
    // oggenc stores the WAV's L R C in the stream's order L C R.
    EXPECT_NEAR(crossings_per_second(ours, 0), 600, 10);   // 300 Hz, stream channel 0
    EXPECT_NEAR(crossings_per_second(ours, 1), 1400, 10);  // 700 Hz, stream channel 1
    finish();
}

// The stream's last frames wait behind a silent block and come out with the
// first ones; the position starts again while the end stays reported.
TEST_F(OggCodec, EndOfStreamRepeatsFromTheStart) {
    Samples expected = oggdec(files.stereo, 2);
    Samples ours = play_to_end(files.stereo);
    Samples end_block = slice(ours, ours.size() / 2 - AUDIO_BLOCK_FRAMES, AUDIO_BLOCK_FRAMES);
    EXPECT_TRUE(is_silent(end_block));
    EXPECT_EQ(driver.time_text(), "00:00:00");
    unsigned tail = ogg_inspect().staged_count;
    ASSERT_GT(tail, 0u);
    Samples next = driver.block();
    EXPECT_TRUE(driver.at_end());
    size_t whole = expected.size() / 2;
    EXPECT_GT(fixtures::snr_db(slice(next, 0, tail), slice(expected, whole - tail, tail), 0, tail),
              60);
    EXPECT_GT(fixtures::snr_db(slice(next, tail, AUDIO_BLOCK_FRAMES - tail),
                               slice(expected, 0, AUDIO_BLOCK_FRAMES - tail), 0,
                               AUDIO_BLOCK_FRAMES - tail),
              60);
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
    int64_t whole = (int64_t)(ours.size() / 2 - AUDIO_BLOCK_FRAMES + ogg_inspect().staged_count);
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
                 {"link b", 22050, 1, 22 * AUDIO_BLOCK_FRAMES - 1, 440},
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
    size_t played = ours.size() / 2 - AUDIO_BLOCK_FRAMES + ogg_inspect().staged_count;
    EXPECT_EQ(played, links[0].frames + links[1].frames + links[2].frames);
    EXPECT_NEAR(crossings_per_second(slice(ours, 4096, 10000), 0), 600, 10);
    size_t before_end = ours.size() / 2 - AUDIO_BLOCK_FRAMES;
    EXPECT_NEAR(crossings_per_second(slice(ours, before_end - 10000, 10000), 0), 1200, 10);
    finish();
}

// Frames staged when the last track ended are not the next track's.
TEST_F(OggCodec, InitDiscardsStagedFrames) {
    play_to_end(files.stereo);
    ASSERT_GT(ogg_inspect().staged_count, 0u);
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

TEST_F(OggCodec, ControlCallsWhileTheAudioThreadFills) {
    std::atomic<bool> done{false};
    std::thread audio([&] {
        int16_t block[AUDIO_BLOCK_FRAMES * 2];
        while (!done.load()) {
            AudioFillCallback callback = audio_get_channel_callback(0);
            if (callback != nullptr) callback(block, AUDIO_BLOCK_FRAMES);
            std::this_thread::yield();
        }
    });
    for (int track = 0; track < 25; track++) {
        ASSERT_TRUE(driver.start(track % 2 ? files.mono : files.stereo));
        driver.codec.play();
        for (int i = 0; i < 20; i++) {
            std::string text = driver.time_text();
            ASSERT_EQ(text.size(), 8u);
            if (i % 7 == 3) driver.codec.pause();
            std::this_thread::yield();
        }
        finish();
    }
    done.store(true);
    audio.join();
}

}  // namespace
