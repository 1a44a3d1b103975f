// The Ogg Vorbis codec tests' fixtures and measures.
#include <math.h>

#include "codecs/ogg/ogg_stream_end.h"
#include "fixture_recipe.h"
#include "ogg_test_support.h"
#include "platform/audio.h"

using fixtures::Samples;

namespace {

// Passed to shared_dir by ogg_files; false means that a WAV could not be written or an oggenc run
// failed.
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
    // Each WAV is written before the encode that reads it, and && stops at the first failure.
    return write_wav(dir + "/stereo.wav", 44100, 2, tones(44100, 2, 3.0)) &&
           write_wav(dir + "/cbr.wav", 44100, 2, tones(44100, 2, 2.0)) &&
           write_wav(dir + "/mono.wav", 44100, 1, sine(44100, 1, 2.0, 441, 16000)) &&
           write_wav(dir + "/six.wav", 44100, 6, six) &&
           write_bytes(dir + "/not vorbis.ogg", std::vector<unsigned char>(5000, 'x')) &&
           encode("stereo", "-q 4") && encode("cbr", "--managed -b 128 -m 128 -M 128") &&
           encode("mono", "-q 3") && encode("six", "-q 4");
}

}  // namespace

const OggFiles &ogg_files() {
    // The lambda runs on the first call only, so a process looks for the tools and fixtures once.
    // An early return leaves ready false, which makes OggCodec::SetUp skip its tests.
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

Samples oggdec(const std::string &path, int channels) {
    // Calls in one process share this raw file, each run writing it anew; an empty result means
    // oggdec failed.
    std::string raw = fixtures::scratch_dir(SONAVEL_BINARY_DIR "/tests") + "/oggdec.raw";
    if (!fixtures::run("oggdec -Q -R -b 16 -e 0 -s 1 -o " + fixtures::quote(raw) + " " +
                       fixtures::quote(path)))
        return {};
    return fixtures::to_stereo(fixtures::read_raw(raw), channels);
}

double crossings_per_second(const Samples &stereo, int side) {
    int crossings = 0;
    for (size_t i = 2 + side; i < stereo.size(); i += 2)
        if ((stereo[i - 2] < 0) != (stereo[i] < 0)) crossings++;
    // Half the sample count is the frame count: 272 crossings in 10000 frames give about 1200 a
    // second, a 600 Hz tone. Needs at least one frame.
    return crossings * 44100.0 / (stereo.size() / 2);
}

double tone_amplitude(const Samples &stereo, int side, double frequency) {
    double re = 0, im = 0;
    size_t frames = stereo.size() / 2;
    for (size_t i = 0; i < frames; i++) {
        double phase = 2 * M_PI * frequency * i / 44100.0;
        re += stereo[i * 2 + side] * cos(phase);
        im += stereo[i * 2 + side] * sin(phase);
    }
    // Taking both sums together makes the tone's phase irrelevant. Over whole cycles a sine of
    // amplitude A yields A * frames / 2, so 16000 over 44100 frames gives 352800000, and 2 /
    // frames brings back 16000.
    return 2 * sqrt(re * re + im * im) / frames;
}

void expect_whole_stream(const Samples &ours, const Samples &expected) {
    size_t frames = expected.size() / 2;
    // Must come first: with fewer frames than expected, the unsigned subtraction below would wrap
    // to a huge number.
    ASSERT_GE(ours.size() / 2, frames);
    EXPECT_LT(ours.size() / 2 - frames, (size_t)AUDIO_BLOCK_FRAMES);
    EXPECT_GT(fixtures::snr_db(ours, expected, 0, frames), 60);
    EXPECT_TRUE(fixtures::is_silent(fixtures::slice(ours, frames, AUDIO_BLOCK_FRAMES)));
}

namespace {

// The length of the Ogg page that starts at `at`.
size_t page_length(const std::vector<unsigned char> &bytes, size_t at) {
    // The last of the 27 fixed header bytes counts the segment table's entries, whose values add
    // up to the data's length. Entries 255 and 10 give 27 + 2 + 265 = 294.
    size_t length = 27 + bytes[at + 26];
    for (int s = 0; s < bytes[at + 26]; s++) length += bytes[at + 27 + s];
    return length;
}

}  // namespace

void store_checksum(std::vector<unsigned char> &bytes, size_t at) {
    // Call this after the page's last edit, since a later change would make the sum stale. It is
    // stored low byte first.
    uint32_t crc = ogg_page_checksum(&bytes[at], page_length(bytes, at));
    for (int b = 0; b < 4; b++) bytes[at + 22 + b] = (unsigned char)(crc >> (8 * b));
}
