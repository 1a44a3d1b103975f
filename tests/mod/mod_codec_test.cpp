// The module codec's operations and its output driver, over generated modules.
#include "codecs/mod/mod_codec.h"

#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "codecs/mod/mod_driver.h"
#include "codecs/mod/mod_entry.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "shell/codec_registry.h"
#include "support/audio_pump.h"
#include "tests/mod/mod_test_support.h"
#include "tests/platform/screen_reader.h"

namespace {

class ModCodecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_init();
        console_clear();
    }
    // Every test leaves the library down, as the shell's end would.
    void TearDown() override { mod_end(); }
};

// Four positions of sixteen rows at three ticks a row: about four seconds.
ModgenSong long_song() {
    return modgen_fixture_song(4, 16, 3, 1);
}

// Stands for the callback another codec left bound on channel 0.
void other_codec_fill(void *buffer, unsigned int frame_count) {
    memset(buffer, 0x11, frame_count * 4);
}

// Ticks from the start of long_song() to a position text "SS:RR:TT".
long song_ticks(const std::string &position) {
    int song = 0, row = 0, tick = 0;
    sscanf(position.c_str(), "%d:%d:%d", &song, &row, &tick);
    return (song * 16L + row) * 3 + tick;
}

TEST_F(ModCodecTest, SilentUntilLoadThenSoundsAndIsSilentAfterEveryPlayStop) {
    std::string path = mod_test_write_song("lifecycle.mod", long_song());
    audio_set_channel_callback(0, other_codec_fill);
    ASSERT_EQ(mod_init(0), 0);
    EXPECT_EQ(audio_get_channel_callback(0), &mod_driver_fill) << "replaces the last binding";
    EXPECT_TRUE(fixtures::is_silent(mod_test_block())) << "before the first play start";

    ASSERT_EQ(mod_load(path.c_str()), 1);
    EXPECT_FALSE(fixtures::is_silent(mod_test_block())) << "the module sounds right after load";
    EXPECT_EQ(mod_play(), 1);
    EXPECT_EQ(mod_play(), 0);

    mod_pause();
    for (int i = 0; i < 3; i++) EXPECT_TRUE(fixtures::is_silent(mod_test_block())) << "paused";
    mod_pause();
    EXPECT_FALSE(fixtures::is_silent(mod_test_block())) << "resumed";

    mod_stop();
    mod_end();
    EXPECT_EQ(audio_get_channel_callback(0), &mod_driver_fill) << "stays bound after end";
    for (int i = 0; i < 3; i++) EXPECT_TRUE(fixtures::is_silent(mod_test_block())) << "after end";
}

// A pause between init and load has no module to switch on. After an earlier
// track the library's mixer still counts that track's voices while their
// records are gone, so switching the output on then crashes the mixer.
TEST_F(ModCodecTest, PauseBeforeLoadStaysSilentAndTheNextLoadPlays) {
    std::string path = mod_test_write_song("early_pause.mod", long_song());
    ASSERT_EQ(mod_init(0), 0);
    ASSERT_EQ(mod_load(path.c_str()), 1);
    mod_test_block();
    mod_end();

    ASSERT_EQ(mod_init(0), 0);
    mod_pause();
    EXPECT_TRUE(fixtures::is_silent(mod_test_block()));
    mod_pause();
    EXPECT_TRUE(fixtures::is_silent(mod_test_block()));
    ASSERT_EQ(mod_load(path.c_str()), 1);
    EXPECT_FALSE(fixtures::is_silent(mod_test_block()));
}

TEST_F(ModCodecTest, PauseTwiceResumesWhereTheSongStood) {
    std::string path = mod_test_write_song("pause.mod", long_song());
    const int lead_in = 40, after = 60;

    // The positions of the same module played straight through, block by block.
    ASSERT_EQ(mod_init(0), 0);
    ASSERT_EQ(mod_load(path.c_str()), 1);
    for (int i = 0; i < lead_in; i++) mod_test_block();
    std::vector<std::string> straight;
    for (int i = 0; i < after; i++) {
        mod_test_block();
        straight.push_back(mod_test_position());
    }
    mod_end();

    ASSERT_EQ(mod_init(0), 0);
    ASSERT_EQ(mod_load(path.c_str()), 1);
    mod_play();
    for (int i = 0; i < lead_in; i++) mod_test_block();
    std::string paused_at = mod_test_position();
    mod_pause();
    for (int i = 0; i < 20; i++) mod_test_block();
    EXPECT_EQ(mod_test_position(), paused_at) << "the song stands still while paused";
    mod_pause();
    // The library's play start begins a fresh tick, so the resumed song may run
    // up to one tick ahead of the straight one, never more and never behind.
    for (int i = 0; i < after; i++) {
        EXPECT_FALSE(fixtures::is_silent(mod_test_block()));
        long lead = song_ticks(mod_test_position()) - song_ticks(straight[i]);
        ASSERT_TRUE(lead == 0 || lead == 1)
            << "block " << i << " after resuming: " << mod_test_position() << " against "
            << straight[i];
    }
}

// Plays blocks until at_end turns 1 (at most `limit`); the block number, or 0.
int blocks_to_the_end(int limit) {
    for (int block = 1; block <= limit; block++) {
        mod_test_block();
        if (mod_at_end() == 1) return block;
    }
    return 0;
}

// The song positions the position text shows over `blocks` blocks, at_end
// staying 1 all the while.
std::set<int> positions_after_the_end(int blocks) {
    std::set<int> seen;
    for (int i = 0; i < blocks; i++) {
        mod_test_block();
        EXPECT_EQ(mod_at_end(), 1) << i << " blocks after the end";
        seen.insert(atoi(mod_test_position().c_str()));
    }
    return seen;
}

TEST_F(ModCodecTest, AtItsEndTheSongGoesOnFromItsRestartPosition) {
    // Two positions of four rows at two ticks a row: 16 ticks of 882 frames,
    // so the song runs out during block 14. Its last row jumps back to the
    // start, a jump the codec does not take: the song runs past its end, and
    // goes on from its restart position, 0 in a ProTracker module.
    std::string path = mod_test_write_song("ending.mod", modgen_fixture_song(2, 4, 2, 1));
    ASSERT_EQ(mod_init(0), 0);
    ASSERT_EQ(mod_load(path.c_str()), 1);
    mod_play();
    int end_block = blocks_to_the_end(100);
    EXPECT_GE(end_block, 13);
    EXPECT_LE(end_block, 15);
    std::string at_the_end = mod_test_position();
    EXPECT_EQ(positions_after_the_end(200), (std::set<int>{0, 1})) << "the song goes on";
    EXPECT_NE(mod_test_position(), at_the_end) << "and its position text moves on";
    EXPECT_FALSE(fixtures::is_silent(mod_test_block()));
    ASSERT_EQ(mod_load(path.c_str()), 1);
    EXPECT_EQ(mod_at_end(), 0) << "the next load clears the end";
}

// A 669 module (Composer 669: eight channels, patterns of up to 64 rows):
// positions 0, 1 and 2 all play pattern 0, cut to four rows of one tick, one
// note on the first; `restart` is the header's loop order.
std::vector<uint8_t> six_six_nine(uint8_t restart) {
    std::vector<uint8_t> file = {'i', 'f'};
    file.resize(2 + 108, ' ');  // song message
    file.push_back(1);          // samples
    file.push_back(1);          // patterns
    file.push_back(restart);
    std::vector<uint8_t> orders(128, 0xFF), tempos(128, 1), breaks(128, 0);
    orders[0] = orders[1] = orders[2] = 0;
    breaks[0] = 3;
    file.insert(file.end(), orders.begin(), orders.end());
    file.insert(file.end(), tempos.begin(), tempos.end());
    file.insert(file.end(), breaks.begin(), breaks.end());
    std::vector<uint8_t> sample(25, 0);  // name, then length, loop start and loop end (LE)
    sample[13] = 32;
    sample[21] = 32;
    file.insert(file.end(), sample.begin(), sample.end());
    for (int cell = 0; cell < 64 * 8; cell++) {
        bool note = cell == 0;
        file.insert(file.end(), {uint8_t(note ? 24 << 2 : 0xFF), uint8_t(note ? 0x0F : 0), 0xFF});
    }
    for (int i = 0; i < 32; i++) file.push_back(i < 16 ? 0xF0 : 0x10);
    return file;
}

TEST_F(ModCodecTest, ARestartPositionTheSongDoesNotHaveIsPositionZero) {
    // Three positions of four ticks of 1413 frames (tempo 78): the end comes
    // in block 17.
    const struct {
        uint8_t restart;
        std::set<int> after_the_end;
    } cases[] = {{1, {1, 2}}, {2, {2}}, {3, {0, 1, 2}}, {100, {0, 1, 2}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "restart " << (int)c.restart);
        std::string path = mod_test_write_bytes("restart.669", six_six_nine(c.restart));
        ASSERT_EQ(mod_init(0), 0);
        ASSERT_EQ(mod_load(path.c_str()), 1);
        mod_play();
        int end_block = blocks_to_the_end(100);
        EXPECT_GE(end_block, 16);
        EXPECT_LE(end_block, 18);
        EXPECT_EQ(positions_after_the_end(100), c.after_the_end);
        mod_end();
    }
}

// A song that jumps back into what it has played never runs past its last
// position (here position 2, never reached): it has ended all the same when
// the jump is taken, and goes on looping. With song looping off the library
// takes such a jump only to its own position, or with a row break before it.
TEST_F(ModCodecTest, ASongThatJumpsBackIntoWhatItPlayedHasEndedAndGoesOn) {
    const struct {
        const char *how;
        int break_row;  // a row break on channel 2 before the jump, or -1
        int target;
        std::set<int> after_the_end;
    } cases[] = {{"to its own position", -1, 1, {1}}, {"back with a row break", 1, 0, {0, 1}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        ModgenSong song = modgen_fixture_song(3, 4, 2, 1);
        song.order = {0, 1, 0};
        ModgenCell *last_row = song.patterns[1].cells[3];
        last_row[3] = {0, MODGEN_NO_NOTE, MODGEN_POSITION_JUMP, c.target};
        if (c.break_row >= 0) last_row[2] = {0, MODGEN_NO_NOTE, MODGEN_PATTERN_BREAK, c.break_row};
        std::string path = mod_test_write_song("jump.mod", song);
        ASSERT_EQ(mod_init(0), 0);
        ASSERT_EQ(mod_load(path.c_str()), 1);
        mod_play();
        // Eight ticks a position: the jump is taken at tick 16, in block 14.
        int end_block = blocks_to_the_end(300);
        EXPECT_GE(end_block, 13);
        EXPECT_LE(end_block, 15);
        EXPECT_EQ(positions_after_the_end(100), c.after_the_end);
        mod_end();
    }
}

// A five-channel MTM with one pattern of 64 rows (one note on every channel)
// and the given order list; MTM orders are plain pattern numbers.
std::vector<uint8_t> mtm_with_orders(const std::vector<uint8_t> &orders) {
    std::vector<uint8_t> file = {'M', 'T', 'M', 0x10};
    file.resize(24, 0);  // song name
    // Tracks, last pattern, last order, comment size, samples, flags, rows, channels.
    const uint8_t counts[] = {1, 0, 0, 0, 0, 0, 1, 0, 64, 5};
    file.insert(file.end(), counts, counts + sizeof counts);
    file[27] = uint8_t(orders.size() - 1);  // last order
    file.resize(file.size() + 32, 8);       // pan positions
    std::vector<uint8_t> sample(37, 0);     // one 32-byte sample at volume 64
    sample[22] = 32;
    sample[35] = 64;
    file.insert(file.end(), sample.begin(), sample.end());
    std::vector<uint8_t> order_table(orders);
    order_table.resize(128, 0);
    file.insert(file.end(), order_table.begin(), order_table.end());
    for (int row = 0; row < 64; row++) file.insert(file.end(), {0x60, 0x10, 0x00});  // track 1
    for (int channel = 0; channel < 32; channel++) file.insert(file.end(), {1, 0});
    for (int i = 0; i < 32; i++) file.push_back(uint8_t(i * 16));  // sample data
    return file;
}

TEST_F(ModCodecTest, PositionsNamingMissingPatternsAreLeftOut) {
    // One pattern of 64 rows at speed 6 and 125 BPM lasts 384 ticks of 882
    // frames: the song ends in block 331 when it plays pattern 0 once.
    struct Case {
        std::vector<uint8_t> orders;
        int first_end, last_end;
    } cases[] = {{{255}, 1, 2}, {{255, 0, 255}, 330, 332}, {{0, 200, 0}, 661, 663}};
    for (const Case &c : cases) {
        std::string path = mod_test_write_bytes("orders.mtm", mtm_with_orders(c.orders));
        ASSERT_EQ(mod_init(0), 0);
        ASSERT_EQ(mod_load(path.c_str()), 1);
        mod_play();
        int end_block = 0;
        for (int block = 1; block <= 800 && end_block == 0; block++) {
            mod_test_block();
            if (mod_at_end() == 1) end_block = block;
        }
        EXPECT_GE(end_block, c.first_end) << c.orders.size() << " orders";
        EXPECT_LE(end_block, c.last_end) << c.orders.size() << " orders";
        mod_end();
    }
}

TEST_F(ModCodecTest, PositionTextIsPositionRowAndTick) {
    // One row lasts three ticks; after a position and five rows and a tick the
    // text reads 01:05:01.
    std::string path = mod_test_write_song("position.mod", long_song());
    ASSERT_EQ(mod_init(0), 0);
    ASSERT_EQ(mod_load(path.c_str()), 1);
    long frames = 0;
    const long tick = 882, target = (16 * 3 + 5 * 3 + 1) * tick + tick / 2;
    while (frames < target) {
        mod_test_block();
        frames += MOD_TEST_BLOCK_SAMPLES / 2;
    }
    // Blocks end at a multiple of 1024 frames, and the mixer runs one block
    // ahead of them (the limiter looks ahead); step back to the tick reached.
    long ticks = (frames + MOD_TEST_BLOCK_SAMPLES / 2) / tick;
    char expected[16];
    snprintf(expected, sizeof expected, "%02ld:%02ld:%02ld", ticks / 48, ticks % 48 / 3, ticks % 3);
    EXPECT_EQ(mod_test_position(), expected);
}

struct RefusalCase {
    const char *name;
    std::vector<uint8_t> content;  // empty with missing = the file is not there
    bool missing;
    const char *errno_line;
    const char *message;
};

TEST_F(ModCodecTest, RefusedFilesPrintTheHandlersThreeLinesAndALaterInitWorks) {
    std::string text = "This is a letter, not a song.";
    const RefusalCase cases[] = {
        {"letter.mod", std::vector<uint8_t>(text.begin(), text.end()), false, "_mm_errno 11",
         "Module format not recognized"},
        {"empty.xm", {}, false, "_mm_errno 11", "Module format not recognized"},
        {"absent.it", {}, true, "_mm_errno 1", "Could not open requested file"},
    };
    std::string good = mod_test_write_song("good.mod", long_song());
    for (const RefusalCase &refusal : cases) {
        SCOPED_TRACE(refusal.name);
        std::string path = refusal.missing ? mod_test_missing_path(refusal.name)
                                           : mod_test_write_bytes(refusal.name, refusal.content);
        console_clear();
        ASSERT_EQ(mod_init(0), 0);
        EXPECT_EQ(mod_load(path.c_str()), 0);
        EXPECT_EQ(screen_row_trimmed(0), "_mm_critical 0");
        EXPECT_EQ(screen_row_trimmed(1), refusal.errno_line);
        EXPECT_EQ(screen_row_trimmed(2), refusal.message);
        EXPECT_TRUE(fixtures::is_silent(mod_test_block()));

        // The failed load shut the library down; the next track brings it up again.
        ASSERT_EQ(mod_init(0), 0);
        ASSERT_EQ(mod_load(good.c_str()), 1);
        EXPECT_FALSE(fixtures::is_silent(mod_test_block()));
        mod_end();
    }
}

TEST_F(ModCodecTest, LoadPrintsTheModulesHeaderWithAnEmptyComposer) {
    std::string path = mod_test_write_song("header.mod", modgen_fixture_song(2, 4, 2, 3));
    console_set_xy(0, 4);
    ASSERT_EQ(mod_init(0), 0);
    ASSERT_EQ(mod_load(path.c_str()), 1);
    EXPECT_EQ(screen_row_trimmed(4), "");
    EXPECT_EQ(screen_row_trimmed(5), "Song Name   : sonavel fixture");
    EXPECT_EQ(screen_row_trimmed(6), "Composer    :");
    EXPECT_EQ(screen_row_trimmed(7), "Comment     :");
    EXPECT_EQ(screen_row_trimmed(8), "Module Type : Protracker");
    EXPECT_EQ(screen_row_trimmed(9), "Channels    : 4");
    // A ProTracker module always has 31 samples; the file's first is sample 0.
    EXPECT_EQ(screen_row_trimmed(11), "  01 - fixture sample 2         16 -");
}

TEST_F(ModCodecTest, LibraryRunsOnOurDriverWithTheFixedMixerSettings) {
    ASSERT_EQ(mod_init(0), 0);
    EXPECT_EQ(md_driver, &module_output_driver) << "the only driver, chosen automatically";
    EXPECT_EQ(md_mixfreq, 44100);
    // Floating-point output at half volume: the headroom the limiter gives back.
    const UWORD wanted =
        DMODE_FLOAT | DMODE_STEREO | DMODE_SOFT_MUSIC | DMODE_SOFT_SNDFX | DMODE_SURROUND;
    EXPECT_EQ(md_mode & wanted, wanted);
    EXPECT_EQ(md_mode & (DMODE_INTERP | DMODE_16BITS | DMODE_HQMIXER), 0);
    EXPECT_EQ(md_volume, 64);
    EXPECT_GT(md_reverb, 0) << "the reverberation stage is on";
    EXPECT_EQ(module_output_driver.SoftVoiceLimit, 255);
    EXPECT_EQ(module_output_driver.HardVoiceLimit, 0);
    EXPECT_STREQ(module_output_driver.Name, "PSP Audio");
    EXPECT_STREQ(module_output_driver.Version, "PSP Output Driver v1.0 - by Pellimar");
}

TEST_F(ModCodecTest, FillerStoresTheOperationsAndTwelveSuffixes) {
    PlayerCodec record;
    memset(&record, 0x7F, sizeof record);
    fill_mod_codec(&record);
    const char *expected[] = {"mod", ".xm", ".it", "s3m", "stm", "mtm",
                              "669", "far", "dsm", "med", "ult", "uni"};
    for (int i = 0; i < 12; i++) EXPECT_STREQ(record.suffixes[i], expected[i]) << i;
    for (int i = 12; i < CODEC_SUFFIX_ENTRIES; i++)
        for (int b = 0; b < CODEC_SUFFIX_SIZE; b++) ASSERT_EQ(record.suffixes[i][b], 0) << i;
    EXPECT_EQ(record.load, &mod_load);
    EXPECT_EQ(record.time_text, &mod_time_text);
    EXPECT_EQ(record.at_end, &mod_at_end);
    EXPECT_NE(record.init, nullptr);
    EXPECT_NE(record.play, nullptr);
    EXPECT_NE(record.stop, nullptr);
}

// The audio thread mixes while the main thread pauses, resumes and ends
// tracks: the mixer's play state and the mixer itself must never be released
// under a block being mixed (a sanitizer build turns such a fault into a report).
TEST_F(ModCodecTest, MixingOnAnotherThreadSurvivesPausesAndEndsMidBlock) {
    std::string path = mod_test_write_song("threads.mod", modgen_fixture_song(8, 16, 1, 4));
    fixtures::AudioThreadPump audio;
    char text[CODEC_TIME_TEXT_SIZE];
    for (int track = 0; track < 25; track++) {
        ASSERT_EQ(mod_init(0), 0);
        ASSERT_EQ(mod_load(path.c_str()), 1);
        mod_play();
        for (int step = 0; step < 6; step++) {
            long seen = audio.blocks();
            while (audio.blocks() < seen + 2) std::this_thread::yield();
            mod_time_text(text);
            mod_at_end();
            mod_pause();
        }
        mod_stop();
        mod_end();
    }
    EXPECT_GE(audio.blocks(), 25 * 6 * 2);
}

}  // namespace
