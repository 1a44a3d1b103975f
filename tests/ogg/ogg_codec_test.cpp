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
#include <unistd.h>

#include <thread>

#include "codecs/ogg/ogg_codec_internal.h"
#include "codecs/ogg/ogg_stereo.h"
#include "codecs/ogg/ogg_stream_end.h"
#include "fixture_recipe.h"
#include "host/sce/host_io.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "shell/codec_registry.h"
#include "support/audio_pump.h"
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
    std::string six;      // 1 s, six channels: a tone of its own on each (see kSixTones)
    std::string not_vorbis;
};

// The six-channel fixture's tone on each channel, in the WAV file's order
// (FL FR FC LFE BL BR), which oggenc stores in the Vorbis order FL FC FR BL
// BR LFE. Full scale, so the mixdown's headroom shows.
const double kSixTones[6] = {300, 500, 700, 90, 1100, 1300};

bool make_files(const std::string &dir) {
    using namespace fixtures;
    Samples six(44100 * 6);
    for (size_t i = 0; i < 44100; i++)
        for (int c = 0; c < 6; c++)
            six[i * 6 + c] = (int16_t)lrint(32000 * sin(2 * M_PI * kSixTones[c] * i / 44100.0));
    auto encode = [&](const std::string &name, const std::string &options) {
        return run("oggenc -Q " + options + " -o " + quote(dir + "/" + name + ".ogg") + " " +
                   quote(dir + "/" + name + ".wav"));
    };
    return write_wav(dir + "/stereo.wav", 44100, 2, tones(44100, 2, 3.0)) &&
           write_wav(dir + "/cbr.wav", 44100, 2, tones(44100, 2, 2.0)) &&
           write_wav(dir + "/mono.wav", 44100, 1, sine(44100, 1, 2.0, 441, 16000)) &&
           write_wav(dir + "/six.wav", 44100, 6, six) &&
           write_bytes(dir + "/not vorbis.ogg", std::vector<unsigned char>(5000, 'x')) &&
           encode("stereo", "-q 4") && encode("cbr", "--managed -b 128 -m 128 -M 128") &&
           encode("mono", "-q 3") && encode("six", "-q 4");
}

const OggFiles &ogg_files() {
    static const OggFiles files = [] {
        using namespace fixtures;
        OggFiles made;
        if (!have_tool("oggenc") || !have_tool("oggdec")) return made;
        std::string dir = shared_dir(SONAVEL_BINARY_DIR, "tests/ogg-fixtures",
                                     SONAVEL_FIXTURE_RECIPE, make_files);
        if (dir.empty()) return made;
        made.ready = true;
        made.scratch = scratch_dir(SONAVEL_BINARY_DIR "/tests");
        made.stereo = dir + "/stereo.ogg";
        made.cbr = dir + "/cbr.ogg";
        made.mono = dir + "/mono.ogg";
        made.six = dir + "/six.ogg";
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

// The amplitude of one side's component at a frequency (a single DFT bin).
double tone_amplitude(const Samples &stereo, int side, double frequency) {
    double re = 0, im = 0;
    size_t frames = stereo.size() / 2;
    for (size_t i = 0; i < frames; i++) {
        double phase = 2 * M_PI * frequency * i / 44100.0;
        re += stereo[i * 2 + side] * cos(phase);
        im += stereo[i * 2 + side] * sin(phase);
    }
    return 2 * sqrt(re * re + im * im) / frames;
}

// Blocks of a whole pass hold the stream's frames, then silence to the end
// of the block that met the end: the stream's frame count, within a block.
void expect_whole_stream(const Samples &ours, const Samples &expected) {
    size_t frames = expected.size() / 2;
    ASSERT_GE(ours.size() / 2, frames);
    EXPECT_LT(ours.size() / 2 - frames, (size_t)AUDIO_BLOCK_FRAMES);
    EXPECT_GT(fixtures::snr_db(ours, expected, 0, frames), 60);
    EXPECT_TRUE(is_silent(slice(ours, frames, AUDIO_BLOCK_FRAMES)));
}

class OggCodec : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ogg_files().ready) GTEST_SKIP() << "oggenc/oggdec are not installed; no Ogg fixtures";
    }
    // Plays from the start until at_end turns 1; the blocks up to and
    // including the one that met the end of the stream.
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

// Frames whose samples name their frame and channel, mixed in place: every
// frame's sides are the weighted sums of its own channels.
TEST(OggStereo, MixdownFollowsTheWeightsFrameByFrame) {
    for (int channels = 1; channels <= 9; channels++) {
        int16_t data[3 * 9] = {};
        int16_t in[3 * 9];
        for (int f = 0; f < 3; f++)
            for (int c = 0; c < channels; c++)
                data[f * channels + c] = in[f * channels + c] = (int16_t)(1000 * (f + 1) + 100 * c);
        ogg_to_stereo(data, 3, channels);
        for (int f = 0; f < 3; f++) {
            double left = 0, right = 0;
            for (int c = 0; c < channels; c++) {
                OggStereoWeights w = ogg_stereo_weights(channels, c);
                left += w.left / 32768.0 * in[f * channels + c];
                right += w.right / 32768.0 * in[f * channels + c];
            }
            EXPECT_NEAR(data[2 * f], left, 1) << channels << " channels, frame " << f;
            EXPECT_NEAR(data[2 * f + 1], right, 1) << channels << " channels, frame " << f;
        }
    }
}

// By the Vorbis channel order: fronts to their side, centres to both and
// surrounds to their side 3 dB down, no LFE; no side's weights add up to more
// than 1, so even every channel at full scale at once does not clip.
TEST(OggStereo, WeightsByTheVorbisChannelOrder) {
    enum Role { FL, FR, C, SL, SR, LFE };
    const std::vector<Role> layouts[] = {{},
                                         {},
                                         {},
                                         {FL, C, FR},
                                         {FL, FR, SL, SR},
                                         {FL, C, FR, SL, SR},
                                         {FL, C, FR, SL, SR, LFE},
                                         {FL, C, FR, SL, SR, C, LFE},
                                         {FL, C, FR, SL, SR, SL, SR, LFE}};
    for (int channels = 3; channels <= 8; channels++) {
        int left_sum = 0, right_sum = 0, front = ogg_stereo_weights(channels, 0).left;
        for (int c = 0; c < channels; c++) {
            OggStereoWeights w = ogg_stereo_weights(channels, c);
            left_sum += w.left;
            right_sum += w.right;
            double minus3 = front * M_SQRT1_2;
            switch (layouts[channels][c]) {
                case FL:
                    EXPECT_TRUE(w.left == front && w.right == 0) << channels << "/" << c;
                    break;
                case FR:
                    EXPECT_TRUE(w.right == front && w.left == 0) << channels << "/" << c;
                    break;
                case C:
                    EXPECT_NEAR(w.left, minus3, 2) << channels << "/" << c;
                    EXPECT_EQ(w.left, w.right) << channels << "/" << c;
                    break;
                case SL:
                    EXPECT_TRUE(fabs(w.left - minus3) <= 2 && w.right == 0) << channels;
                    break;
                case SR:
                    EXPECT_TRUE(fabs(w.right - minus3) <= 2 && w.left == 0) << channels;
                    break;
                case LFE:
                    EXPECT_TRUE(w.left == 0 && w.right == 0) << channels;
                    break;
            }
        }
        EXPECT_LE(left_sum, 32768) << channels;
        EXPECT_EQ(left_sum, right_sum) << channels;
        EXPECT_GT(left_sum, 32700) << channels << ": no more headroom than it needs";
        int16_t loudest[8], quietest[8];
        for (int c = 0; c < channels; c++) loudest[c] = 32767, quietest[c] = -32768;
        ogg_to_stereo(loudest, 1, channels);
        ogg_to_stereo(quietest, 1, channels);
        EXPECT_LT(loudest[0], 32767) << channels;
        EXPECT_GT(quietest[0], -32768) << channels;
    }
    EXPECT_EQ(ogg_stereo_weights(1, 0).left, ogg_stereo_weights(1, 0).right);
    OggStereoWeights beyond_left = ogg_stereo_weights(9, 0),
                     beyond_other = ogg_stereo_weights(9, 2);
    EXPECT_TRUE(beyond_left.left > 0 && beyond_left.right == 0);
    EXPECT_TRUE(beyond_other.left == 0 && beyond_other.right == 0);
}

TEST_F(OggCodec, InformationLinesOnRow29) {
    const struct {
        std::string path;
        std::string first_line;
    } cases[] = {
        {files.stereo, "2 channel, 128 kb/s VBR OGG Vorbis audio stream at 44100Hz\n"},
        {files.cbr, "2 channel, 128 kb/s CBR OGG Vorbis audio stream at 44100Hz\n"},
        {files.mono, "1 channel, 80 kb/s VBR OGG Vorbis audio stream at 44100Hz\n"},
        {files.six, "6 channel, 324 kb/s VBR OGG Vorbis audio stream at 44100Hz\n"},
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

// The length of the Ogg page that starts at `at`.
size_t page_length(const std::vector<unsigned char> &bytes, size_t at) {
    size_t length = 27 + bytes[at + 26];
    for (int s = 0; s < bytes[at + 26]; s++) length += bytes[at + 27 + s];
    return length;
}

void store_checksum(std::vector<unsigned char> &bytes, size_t at) {
    uint32_t crc = ogg_page_checksum(&bytes[at], page_length(bytes, at));
    for (int b = 0; b < 4; b++) bytes[at + 22 + b] = (unsigned char)(crc >> (8 * b));
}

// The nominal rate is a signed 32-bit hint: unset ones (-1, or -2 as some
// encoders write) show as 0 kb/s, and the largest shows whole, whatever the
// width of the machine's long. The decoder checks the page's checksum.
TEST_F(OggCodec, NominalRateHintsShowAsWholeKbits) {
    std::vector<unsigned char> bytes = fixtures::read_bytes(files.stereo);
    const size_t packet = 27 + 1;  // the first page holds the identification header alone
    ASSERT_EQ(memcmp(&bytes[packet], "\x01vorbis", 7), 0);
    const struct {
        int32_t nominal;
        const char *shown;
    } cases[] = {{-1, "0 kb/s VBR"},
                 {-2, "0 kb/s VBR"},
                 {INT32_MIN, "0 kb/s VBR"},
                 {999, "0 kb/s VBR"},
                 {INT32_MAX, "2147483 kb/s VBR"}};
    std::string path = files.scratch + "/rate hint.ogg";
    for (const auto &c : cases) {
        for (int b = 0; b < 4; b++)
            bytes[packet + 20 + b] = (unsigned char)((uint32_t)c.nominal >> (8 * b));
        store_checksum(bytes, 0);
        ASSERT_TRUE(fixtures::write_bytes(path, bytes));
        driver.printed.clear();
        ASSERT_TRUE(driver.start(path)) << c.nominal;
        EXPECT_EQ(driver.printed.substr(0, driver.printed.find('\n')),
                  std::string("2 channel, ") + c.shown + " OGG Vorbis audio stream at 44100Hz")
            << c.nominal;
        finish();
    }
}

// A stream followed by a long run of zero bytes (a preallocated file, here a
// sparse one): the decoder sees the stream alone, so the file plays as the
// stream does, to its end and not on through the zeros.
TEST_F(OggCodec, ZeroPaddedFilePlaysAsItsStream) {
    std::string path = files.scratch + "/padded.ogg";
    std::vector<unsigned char> bytes = fixtures::read_bytes(files.stereo);
    ASSERT_TRUE(fixtures::write_bytes(path, bytes));
    ASSERT_EQ(truncate(path.c_str(), (off_t)bytes.size() + (64 << 20)), 0);
    Samples expected = oggdec(files.stereo, 2);
    expect_whole_stream(play_to_end(path), expected);
    finish();
}

// Where the stream ends, for files made of a real stream, hand-made pages,
// zeros and other bytes.
TEST_F(OggCodec, StreamEndIsBehindTheLastPageBeforeTheZeros) {
    std::vector<unsigned char> stream = fixtures::read_bytes(files.stereo);
    // One page whose data ends in zero bytes, as a real page's may.
    std::vector<unsigned char> page = {'O', 'g', 'g', 'S', 0, 4};
    page.resize(26, 1);
    page.push_back(1);   // one segment
    page.push_back(12);  // of twelve bytes
    for (int i = 0; i < 12; i++) page.push_back(i < 6 ? 0x41 : 0);
    store_checksum(page, 0);
    auto join = [](std::vector<unsigned char> a, const std::vector<unsigned char> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto zeros = [](size_t n) { return std::vector<unsigned char>(n, 0); };
    std::vector<unsigned char> junk = {'j', 'u', 'n', 'k'};
    const struct {
        const char *what;
        std::vector<unsigned char> bytes;
        size_t end;
    } cases[] = {
        {"no padding", stream, stream.size()},
        {"a little padding", join(stream, zeros(100)), stream.size()},
        {"padding over windows", join(stream, zeros(300000)), stream.size()},
        {"a page that ends in zeros", join(join(stream, page), zeros(70000)),
         stream.size() + page.size()},
        {"other bytes behind the zeros", join(join(join(stream, zeros(5000)), junk), zeros(9)),
         stream.size() + 5000 + junk.size() + 9},
        {"other bytes behind the last page", join(join(stream, junk), zeros(200000)),
         stream.size() + junk.size() + 200000},
        {"zeros alone", zeros(200000), 200000},
        {"one byte", zeros(1), 1},
    };
    ASSERT_TRUE(host_set_ms0_root(files.scratch.c_str()));
    for (const auto &c : cases) {
        ASSERT_TRUE(fixtures::write_bytes(files.scratch + "/end.ogg", c.bytes));
        SceUID file = sceIoOpen("ms0:/end.ogg", PSP_O_RDONLY, 0777);
        ASSERT_GT(file, 0);
        EXPECT_EQ(ogg_stream_end(file, (uint32_t)c.bytes.size()), c.end) << c.what;
        sceIoClose(file);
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
    expect_whole_stream(play_to_end(files.stereo), expected);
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
    expect_whole_stream(ours, expected);
    EXPECT_NEAR(crossings_per_second(slice(ours, 4096, 44100), 0), 882, 10);
    finish();
}

// Each of the six channels carries its own full-scale tone: every one but the
// LFE is heard on its side (both for the centre), at the weight it has, and
// nothing clips.
TEST_F(OggCodec, SixChannelsAreMixedDownToStereo) {
    ASSERT_TRUE(driver.start(files.six));
    driver.codec.play();
    Samples ours = slice(driver.blocks(43), 4096, 32768);
    finish();
    const struct {
        int wav_channel;     // the fixture's channel, in the WAV order
        double left, right;  // the weights the tone should arrive with
    } tones[] = {{0, 1, 0}, {1, 0, 1},         {2, M_SQRT1_2, M_SQRT1_2},
                 {3, 0, 0}, {4, M_SQRT1_2, 0}, {5, 0, M_SQRT1_2}};
    double front = ogg_stereo_weights(6, 0).left / 32768.0;
    for (const auto &t : tones) {
        double frequency = kSixTones[t.wav_channel];
        EXPECT_NEAR(tone_amplitude(ours, 0, frequency), 32000 * front * t.left, 600) << frequency;
        EXPECT_NEAR(tone_amplitude(ours, 1, frequency), 32000 * front * t.right, 600) << frequency;
    }
    for (int16_t sample : ours) ASSERT_TRUE(sample > -32768 && sample < 32767);
}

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

TEST_F(OggCodec, ControlCallsWhileTheAudioThreadFills) {
    fixtures::AudioThreadPump audio;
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
}

}  // namespace
