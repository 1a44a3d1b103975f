// What every codec bears as the player uses it: its fill callback on a thread
// of its own while the main thread runs whole tracks and reads the position.
// Nothing is used after end released it (the sanitizer builds watch), and
// the position text is always whole. One table, one row a codec.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ahx/ahx_entry.h"
#include "codecs/mod/mod_entry.h"
#include "codecs/mp3/mp3_entry.h"
#include "codecs/ogg/ogg_entry.h"
#include "codecs/ym/ym_entry.h"
#include "mp3/mp3_fixtures.h"
#include "ogg/ogg_test_support.h"
#include "shell/codec_registry.h"
#include "support/audio_pump.h"
#include "support/codec_driver.h"
#include "support/fixtures.h"
#include "tools/ahx/ahx_demo_song.h"
#include "tools/mod/mod_writer.h"
#include "ym_writer.h"

namespace {

// Two tracks a codec plays in turn, as host paths; none when its fixtures
// cannot be made.
using TrackMaker = std::vector<std::string> (*)();

// A file this process writes for the table.
std::string written(const std::string &name, const std::vector<uint8_t> &bytes) {
    static const std::string folder = fixtures::scratch_dir(SONAVEL_BINARY_DIR "/tests");
    std::string path = folder + "/" + name;
    EXPECT_TRUE(
        fixtures::write_bytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end())));
    return path;
}

std::vector<std::string> ahx_tracks() {
    AhxSongBuilder shorter = ahx_demo_song();
    shorter.positions.resize(1);
    return {written("demo.ahx", ahx_demo_song().bytes()), written("short.ahx", shorter.bytes())};
}

std::vector<std::string> mp3_tracks() {
    const fixtures::Mp3Files &files = fixtures::mp3_files();
    if (!files.ready) return {};
    return {files.stereo, files.mono};
}

std::vector<std::string> ogg_tracks() {
    const OggFiles &files = ogg_files();
    if (!files.ready) return {};
    return {files.stereo, files.mono};
}

std::vector<uint8_t> ym_song(int frames) {
    YmWriterSong song;
    song.frames = ym_frames_changing_tone(frames);
    return ym_writer_pack(ym_writer_build(song), "TRACK.YM");
}

std::vector<std::string> ym_tracks() {
    return {written("long.ym", ym_song(3000)), written("short.ym", ym_song(200))};
}

std::vector<std::string> mod_tracks() {
    return {written("demo.mod", modgen_encode(modgen_demo_song())),
            written("fixture.mod", modgen_encode(modgen_fixture_song(2, 16, 3, 2)))};
}

struct ThreadCase {
    const char *name;
    CodecFiller filler;
    TrackMaker tracks;
    int track_count;
    int reads;  // position reads a track
    // The position text's shape: '9' stands for any digit.
    const char *text_shape;
};

const ThreadCase kCases[] = {
    {"ahx", fill_ahx_codec, ahx_tracks, 25, 20, "99:99:99"},
    // Each MP3 end waits half a second after its statistics line: few tracks.
    {"mp3", fill_mp3_codec, mp3_tracks, 6, 200, "99:99:99"},
    {"ogg", fill_ogg_codec, ogg_tracks, 25, 20, "99:99:99"},
    {"ym", fill_ym_codec, ym_tracks, 25, 20, "9:99"},
    {"mod", fill_mod_codec, mod_tracks, 25, 20, "99:99:99"},
};

// The test's name says the codec: the row's bytes would say nothing.
void PrintTo(const ThreadCase &row, std::ostream *out) {
    *out << row.name;
}

bool has_shape(const std::string &text, const char *shape) {
    if (text.size() != strlen(shape)) return false;
    for (size_t i = 0; i < text.size(); i++)
        if (shape[i] == '9' ? !isdigit((unsigned char)text[i]) : text[i] != shape[i]) return false;
    return true;
}

class CodecThread : public testing::TestWithParam<ThreadCase> {};

TEST_P(CodecThread, ControlCallsWhileTheAudioThreadFills) {
    const ThreadCase &row = GetParam();
    std::vector<std::string> tracks = row.tracks();
    if (tracks.empty()) GTEST_SKIP() << "no " << row.name << " fixtures (an encoder is missing)";
    fixtures::CodecDriver driver(row.filler);
    fixtures::AudioThreadPump audio;
    for (int track = 0; track < row.track_count; track++) {
        ASSERT_EQ(driver.start(tracks[track % tracks.size()]), 1) << tracks[track % tracks.size()];
        long before = audio.blocks();
        driver.codec.play();
        for (int i = 0; i < row.reads; i++) {
            std::string text = driver.time_text();
            ASSERT_TRUE(has_shape(text, row.text_shape)) << text;
            if (i % 7 == 3) driver.codec.pause();
            std::this_thread::yield();
        }
        // The track is not ended before a block of it was filled at least.
        while (audio.blocks() == before) std::this_thread::yield();
        driver.codec.stop();
        driver.codec.end();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, CodecThread, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ThreadCase> &param) {
                             return std::string(param.param.name);
                         });

}  // namespace
