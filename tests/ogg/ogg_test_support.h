// What the Ogg Vorbis codec's tests share: the fixture files oggenc makes
// from signals written by the tests, oggdec's decoding of them as the
// reference, measures of the sound, and the codec driven through its record.
#pragma once

// The console's file services first: their stat record's field names are
// macros in <sys/stat.h>, which the test framework brings in.
#include "sce/io.h"
// clang-format off
#include <gtest/gtest.h>
// clang-format on
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "codecs/ogg/ogg_codec_internal.h"
#include "codecs/ogg/ogg_entry.h"
#include "support/codec_driver.h"
#include "support/fixtures.h"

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
inline constexpr double kSixTones[6] = {300, 500, 700, 90, 1100, 1300};

// Made once per build and shared by the test processes.
const OggFiles &ogg_files();

// oggdec's decoding as stereo frames.
fixtures::Samples oggdec(const std::string &path, int channels);
// Zero crossings per second of one side: twice a pure tone's frequency.
double crossings_per_second(const fixtures::Samples &stereo, int side);
// The amplitude of one side's component at a frequency (a single DFT bin).
double tone_amplitude(const fixtures::Samples &stereo, int side, double frequency);
// Blocks of a whole pass hold the stream's frames, then silence to the end
// of the block that met the end: the stream's frame count, within a block.
void expect_whole_stream(const fixtures::Samples &ours, const fixtures::Samples &expected);
// Sets the checksum of the Ogg page that starts at `at` right.
void store_checksum(std::vector<unsigned char> &bytes, size_t at);

class OggCodec : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ogg_files().ready) GTEST_SKIP() << "oggenc/oggdec are not installed; no Ogg fixtures";
    }
    // Plays from the start until at_end turns 1; the blocks up to and
    // including the one that met the end of the stream.
    fixtures::Samples play_to_end(const std::string &path) {
        EXPECT_TRUE(driver.start(path));
        driver.codec.play();
        fixtures::Samples all;
        for (int request = 0; request < 2000 && !driver.at_end(); request++) {
            fixtures::Samples one = driver.block();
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
    fixtures::CodecDriver driver{fill_ogg_codec};
};
