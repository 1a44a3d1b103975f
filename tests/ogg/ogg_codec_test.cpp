// The Ogg Vorbis codec driven through its record: what it prints, where a
// stream ends, refusals, and each kind of stream against oggdec's sound.
// The console's file services first: their stat record's field names are
// macros in <sys/stat.h>, which the test framework brings in.
#include "sce/io.h"
// clang-format off
#include <gtest/gtest.h>
// clang-format on
#include <math.h>
#include <string.h>
#include <unistd.h>

#include "codecs/ogg/ogg_stereo.h"
#include "codecs/ogg/ogg_stream_end.h"
#include "host/services/host_io.h"
#include "ogg_test_support.h"
#include "platform/audio.h"
#include "platform/console.h"

using fixtures::is_silent;
using fixtures::Samples;
using fixtures::slice;

namespace {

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

}  // namespace
