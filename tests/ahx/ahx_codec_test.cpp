// The AHX codec's eight operations through its PlayerCodec record.
#include "ahx/ahx_codec.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ahx/ahx_entry.h"
#include "ahx/ahx_mixer.h"
#include "ahx/ahx_song.h"
#include "ahx/ahx_tables.h"
#include "ahx_test_support.h"
#include "host/services/host_io.h"
#include "platform/audio.h"
#include "shell/codec_registry.h"
#include "support/codec_driver.h"

namespace {

// Each test drives the codec the way the player does, through the record's function pointers, and
// pulls sound itself by calling fill, so time moves only by the blocks a test asks for. Tests also
// read ahx_mixer, ahx_player and ahx_tables directly, which are globals shared with the codec.
class AhxCodec : public testing::Test {
  protected:
    void SetUp() override {
        ahx_test_prepare();
        folder_ = std::string(SONAVEL_BINARY_DIR) + "/tests/ahx";
        // Paths starting with ms0:/ now resolve inside folder_, so a file written there with fopen
        // is the one the codec opens.
        ASSERT_TRUE(host_set_ms0_root(folder_.c_str()));
    }

    // Writes the song as ms0:/<test name>.ahx (ctest runs tests side by side)
    // and runs init and load on it.
    int init_and_load(const AhxSongBuilder &song) {
        std::string name = std::string("codec_") +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + ".ahx";
        std::vector<uint8_t> bytes = song.bytes();
        FILE *file = fopen((folder_ + "/" + name).c_str(), "wb");
        EXPECT_NE(file, nullptr);
        // EXPECT_NE only records the failure, and the ASSERT macros need a void function, so the
        // early return is spelled out.
        if (file == nullptr) return 0;
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        return driver_.load("ms0:/" + name);
    }

    // A song of two positions of 4 rows; voice 0 holds a note on row 0.
    static AhxSongBuilder two_positions() {
        AhxSongBuilder song = ahx_test_one_note_song(ahx_test_tone(3));
        song.track_length = 4;
        // Both tracks are cut to the new track_length, so the song's data agrees with its header.
        song.tracks[0].resize(4);
        song.tracks[1].resize(4);
        song.add_position(1, 0, 0, 0);
        return song;
    }

    // Only the last block is kept: after fill(5), silent() judges the fifth block alone.
    void fill(int times = 1) {
        for (int i = 0; i < times; i++) frames_ = driver_.codec_block();
    }

    bool silent() const { return fixtures::is_silent(frames_); }

    std::string time_text() { return driver_.time_text(); }

    fixtures::CodecDriver driver_{fill_ahx_codec};
    // Bound to driver_'s record, so driver_ must stay declared above it: members are initialised
    // in declaration order.
    PlayerCodec &codec_ = driver_.codec;
    std::string folder_;
    fixtures::Samples frames_;  // the last block filled
};

TEST_F(AhxCodec, RecordClaimsAhxAndHasEveryOperation) {
    EXPECT_STREQ(codec_.suffixes[0], "ahx");
    // An empty entry ends the suffix list, since the registry's walk stops at the first one.
    EXPECT_EQ(codec_.suffixes[1][0], 0);
    EXPECT_NE(codec_.time_text, nullptr);
    EXPECT_NE(codec_.at_end, nullptr);
    EXPECT_TRUE(suffix_matches("TUNE.AHX", codec_.suffixes[0]));
}

TEST_F(AhxCodec, OnlyTheFirstInitBuildsTheTables) {
    const int8_t *bank = ahx_tables.wave_bank;
    ASSERT_NE(bank, nullptr);
    codec_.init(0);
    // The bank exists before this init, so an unchanged pointer shows that the tables were kept
    // and not allocated anew.
    EXPECT_EQ(ahx_tables.wave_bank, bank);
    EXPECT_EQ(audio_get_channel_callback(0), &ahx_fill);
    EXPECT_EQ(ahx_mixer.queued, 0);
}

TEST_F(AhxCodec, LoadFailsForMissingAndRefusedFiles) {
    codec_.init(0);
    EXPECT_EQ(codec_.load("ms0:/no such song.ahx"), 0);
    AhxSongBuilder song;
    song.version = 2;
    EXPECT_EQ(init_and_load(song), 0);
    EXPECT_FALSE(ahx_song_held);
}

// Files past the size limit are refused unread, saying why; the file here is
// a valid header followed by a sparse hole.
TEST_F(AhxCodec, FilesLargerThanTheLimitAreRefusedUnread) {
    struct Case {
        const char *what;
        off_t size;
        int loads;
    };
    const Case cases[] = {
        {"exactly the limit", AHX_FILE_LIMIT, 1},
        {"a byte more", AHX_FILE_LIMIT + 1, 0},
        {"1.5 GB", (off_t)3 << 29, 0},
    };
    std::string path = folder_ + "/codec_oversized.ahx";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FILE *file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite("THX\0", 1, 4, file);
        fclose(file);
        // Growing the file this way adds bytes that read as zero, so everything after the
        // four-byte magic is zero, and the 1.5 GB case (3 * 2^29 bytes) needs hardly any disk
        // space.
        ASSERT_EQ(truncate(path.c_str(), c.size), 0);
        codec_.init(0);
        // Drops whatever was printed before the load, because the refusal message is compared as a
        // whole.
        ahx_test_take_console_text();
        EXPECT_EQ(codec_.load("ms0:/codec_oversized.ahx"), c.loads);
        std::string text = ahx_test_take_console_text();
        if (c.loads == 0)
            EXPECT_EQ(text, "File too large for an AHX song (1048576 bytes at most)\n");
        else
            EXPECT_NE(text.find("playing:"), std::string::npos) << text;
        EXPECT_EQ(ahx_song_held, c.loads == 1);
        codec_.end();
    }
    unlink(path.c_str());
}

TEST_F(AhxCodec, SilentUntilPlayThenSounds) {
    ASSERT_EQ(init_and_load(two_positions()), 1);
    fill();
    EXPECT_TRUE(silent());
    codec_.play();
    EXPECT_EQ(time_text(), "00:00:00");
    fill();
    EXPECT_FALSE(silent());
    codec_.stop();
    codec_.end();
}

TEST_F(AhxCodec, PlayWhilePlayingDoesNotRestart) {
    ASSERT_EQ(init_and_load(two_positions()), 1);
    codec_.play();
    // Each request takes 1024 samples and a mixed block holds 1466: 10240 samples need 7 blocks,
    // so 14 ticks have run, and 14 / 6 gives row 2. Six more requests make 16384 samples, hence 12
    // blocks.
    fill(10);  // 7 blocks of 2 ticks: row 2 at tempo 6
    EXPECT_EQ(time_text(), "00:00:02");
    codec_.play();
    EXPECT_EQ(time_text(), "00:00:02");
    fill(6);  // 12 blocks, 24 ticks: the first position is over
    EXPECT_EQ(time_text(), "00:01:00");
    codec_.stop();
    codec_.end();
}

TEST_F(AhxCodec, PauseTogglesAndTheSongKeepsItsPlace) {
    ASSERT_EQ(init_and_load(two_positions()), 1);
    codec_.play();
    fill(3);
    std::string place = time_text();
    int queued = ahx_mixer.queued;
    codec_.pause();
    fill(5);
    EXPECT_TRUE(silent());
    EXPECT_EQ(time_text(), place);
    codec_.pause();
    fill();
    EXPECT_FALSE(silent());
    // Three requests took 3072 of the 4398 samples in three blocks, leaving 1326 queued. The
    // paused requests must not touch them, so the next one leaves 302. With fewer than 1024
    // queued, another block would be mixed first.
    EXPECT_EQ(ahx_mixer.queued, queued >= 1024 ? queued - 1024 : queued + AHX_MIX_BLOCK - 1024)
        << "the queue carried over the pause";
    codec_.stop();
    // A second stop must leave the song stopped; if stop toggled like pause, the next block would
    // sound.
    codec_.stop();
    fill();
    EXPECT_TRUE(silent());
    codec_.pause();  // after stop, pause resumes
    fill();
    EXPECT_FALSE(silent());
    codec_.stop();
    codec_.end();
}

TEST_F(AhxCodec, AtEndOnceTheSongRunsOffItsLastPosition) {
    ASSERT_EQ(init_and_load(two_positions()), 1);
    codec_.play();
    // Two positions of 4 rows at tempo 6: 48 ticks, 24 blocks of 1466 samples.
    int fills = 0;
    // The cap of 100 turns a song that never reports its end into a failed count below instead of
    // a hang. 32 requests need 32768 samples, which 23 blocks (33718) still cover; 33 need 33792.
    while (codec_.at_end() != 1 && fills < 100) {
        fill();
        fills++;
    }
    // The 48th tick ends block 24, which the 33rd request is the first to need.
    EXPECT_EQ(fills, 33);
    fill(10);
    EXPECT_EQ(codec_.at_end(), 1) << "stays ended while the song goes on";
    EXPECT_FALSE(silent());
    codec_.stop();
    codec_.end();
    EXPECT_EQ(audio_get_channel_callback(0), nullptr);
    ASSERT_EQ(init_and_load(two_positions()), 1);
    EXPECT_EQ(codec_.at_end(), 0) << "a new load clears the end";
    codec_.stop();
    codec_.end();
}

TEST_F(AhxCodec, TimeTextShowsPositionAndRow) {
    AhxSongBuilder song;
    song.track_length = 20;
    song.add_track();
    for (int i = 0; i < 120; i++) song.add_position(0, 0, 0, 0);
    ASSERT_EQ(init_and_load(song), 1);
    codec_.play();
    // Setting the place directly saves playing 3 * 20 + 17 = 77 rows to reach it. Both positions
    // used lie within the 120 added, and row 17 within the 20 of a track.
    ahx_player.position = 3;
    ahx_player.row = 17;
    ahx_tick();
    EXPECT_EQ(time_text(), "00:03:17");
    ahx_player.position = 105;
    ahx_tick();
    // Two digits are a minimum width, so position 105 makes the text one character longer.
    EXPECT_EQ(time_text(), "00:105:17");
    codec_.stop();
    codec_.end();
}

TEST_F(AhxCodec, EndWithoutPlayAndPauseWithoutASongAreHarmless) {
    ASSERT_EQ(init_and_load(two_positions()), 1);
    codec_.stop();
    codec_.end();
    codec_.init(0);
    // The song was given up by end and only init has run since, so pause has nothing to resume and
    // the block must stay silent.
    codec_.pause();
    fill();
    EXPECT_TRUE(silent());
    codec_.end();
}

}  // namespace
