// Reading AHX files into the song model: header checks, the information
// lines, truncation, names, and every song of the corpus.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "ahx/ahx_song.h"
#include "ahx_test_support.h"

namespace {

// Builds AHX files as byte vectors in memory, parses them and compares the loaded song and the
// printed text with what the bytes should give. A bare 14-byte header and a small one-instrument
// song are the starting points, which the tests patch, lengthen or cut short. The parser fills one
// shared song and one console buffer, so a test drains old text before a parse whose output it
// compares, and releases the song after a successful load. The last test reads real songs from the
// corpus folder instead.
std::vector<uint8_t> header_only() {
    std::vector<uint8_t> bytes(14, 0);
    bytes[0] = 'T';
    bytes[1] = 'H';
    bytes[2] = 'X';
    return bytes;
}

// The name offset 0 finds "THX" ended by the version byte: that is the title.
const char *const kFiveLinesOfEmptyHeader =
    "\nname length = 4\nplaying: THX\nsubsongs = 0\nPositions = 0\nTracks = 1\n";

// The printed track count is highest_track + 1, so a song whose highest track is 0 still prints 1.
// The printed name length 4 is the three letters plus their ending zero. A speed field of 0 reads
// back as multiplier 1.
TEST(AhxLoader, BareHeaderLoadsAndPrintsFiveLines) {
    ahx_test_prepare();
    ahx_test_take_console_text();
    ASSERT_TRUE(ahx_test_parse(header_only()));
    EXPECT_EQ(ahx_test_take_console_text(), kFiveLinesOfEmptyHeader);
    EXPECT_EQ(ahx_song.position_count, 0);
    EXPECT_EQ(ahx_song.highest_track, 0);
    EXPECT_EQ(ahx_song.speed_multiplier, 1);
    ahx_release_song();
    EXPECT_FALSE(ahx_song_held);
}

// A refused file must fail before any information line is printed, so the text is empty exactly
// when the load fails. 13 bytes is one short of the header. 65536 bytes is refused while 65537
// loads, so that size is matched exactly and is not an upper bound.
TEST(AhxLoader, HeaderChecksRefuseBeforePrinting) {
    ahx_test_prepare();
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    std::vector<uint8_t> wrong_magic = header_only();
    wrong_magic[2] = 'Y';
    std::vector<uint8_t> version_1 = header_only();
    version_1[3] = 1;
    std::vector<uint8_t> version_2 = header_only();
    version_2[3] = 2;
    std::vector<uint8_t> exactly_65536 = header_only();
    exactly_65536.resize(65536, 0);
    std::vector<uint8_t> one_longer = header_only();
    one_longer.resize(65537, 0);
    std::vector<uint8_t> thirteen = header_only();
    thirteen.pop_back();
    const Case cases[] = {
        {"13 bytes", thirteen, false},         {"magic THY", wrong_magic, false},
        {"version 1", version_1, true},        {"version 2", version_2, false},
        {"65536 bytes", exactly_65536, false}, {"65537 bytes", one_longer, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ahx_test_take_console_text();
        EXPECT_EQ(ahx_test_parse(c.bytes), c.loads);
        EXPECT_EQ(ahx_test_take_console_text().empty(), !c.loads);
        ahx_release_song();
    }
}

// Track 0 stays empty and track 1 has a single step on row 1, so mixed-up track or row numbers
// would read a zero note. Four rows of three bytes make 12 bytes per track, a size the truncation
// test counts on. Returned by value so that a test can change the song before calling bytes().
AhxSongBuilder small_song() {
    AhxSongBuilder song;
    song.title = "the title";
    song.track_length = 4;
    song.add_track();
    int track = song.add_track();
    song.step(track, 1) = {ahx_note("A-2"), 1, 0xC, 0x20};
    AhxBuildInstrument lead;
    lead.name = "lead";
    lead.playlist = {AhxBuildLine{}, AhxBuildLine{}};
    lead.playlist[1].waveform = 2;
    lead.playlist[1].note = 13;
    song.add_instrument(lead);
    song.add_position(track, 0, 0, 0).transpose[1] = -2;
    return song;
}

TEST(AhxLoader, ReadsPositionsStepsAndInstrumentsWithTheirNames) {
    // Drops text left by earlier loads, which would spoil the exact comparison below.
    ahx_test_take_console_text();
    ASSERT_TRUE(ahx_test_parse(small_song().bytes()));
    EXPECT_EQ(ahx_test_take_console_text(),
              "\nname length = 10\nplaying: the title\nsubsongs = 0\nPositions = 1\nTracks = 2\n");
    EXPECT_STREQ(ahx_song.title, "the title");
    EXPECT_EQ(ahx_song.positions[0].track[0], 1);
    EXPECT_EQ(ahx_song.positions[0].transpose[1], -2);  // stored as 0xFE
    const AhxStep &step = ahx_song.tracks[1][1];
    EXPECT_EQ(step.note, ahx_note("A-2"));
    EXPECT_EQ(step.instrument, 1);
    EXPECT_EQ(step.command, 0xC);
    EXPECT_EQ(step.parameter, 0x20);
    // Instruments are numbered from 1 in the loaded song: the builder's instruments[0] is read
    // back as instruments[1].
    ASSERT_EQ(ahx_song.instrument_count, 1);
    EXPECT_STREQ(ahx_song.instruments[1].name, "lead");
    ASSERT_EQ(ahx_song.instruments[1].playlist_length, 2);
    EXPECT_EQ(ahx_song.instruments[1].playlist[1].waveform, 2);
    EXPECT_EQ(ahx_song.instruments[1].playlist[1].note, 13);
    ahx_release_song();
}

// 0x2B is 32 + 11, bit 5 plus 01011 in the low five bits, so a loader that lost the separate bit
// would read 0x0B.
TEST(AhxLoader, InstrumentBitFieldsAreAssembled) {
    AhxSongBuilder song = small_song();
    AhxBuildInstrument &ins = song.instruments[0];
    ins.filter_speed = 0x2B;  // bit 5 stored apart from bits 4-0
    ins.wave_length = 7;      // kept as stored; clamped when an instrument starts
    ins.filter_lower = 0x55;
    ins.filter_upper = 0x3F;
    ins.hard_cut_release = 1;
    ins.hard_cut_frames = 5;
    ins.vibrato_depth = 9;
    ins.playlist[0] = {3, 1, 40, {4, 6}, {0xF1, 0x22}};
    ASSERT_TRUE(ahx_test_parse(song.bytes()));
    const AhxInstrument &read = ahx_song.instruments[1];
    EXPECT_EQ(read.filter_speed, 0x2B);
    EXPECT_EQ(read.wave_length, 7);
    EXPECT_EQ(read.filter_lower, 0x55);
    EXPECT_EQ(read.filter_upper, 0x3F);
    EXPECT_EQ(read.hard_cut_release, 1);
    EXPECT_EQ(read.hard_cut_frames, 5);
    EXPECT_EQ(read.vibrato_depth, 9);
    const AhxPlaylistEntry &line = read.playlist[0];
    EXPECT_EQ(line.waveform, 3);
    EXPECT_EQ(line.fixed, 1);
    EXPECT_EQ(line.note, 40);
    EXPECT_EQ(line.command[0], 4);
    EXPECT_EQ(line.command[1], 6);
    EXPECT_EQ(line.parameter[0], 0xF1);
    EXPECT_EQ(line.parameter[1], 0x22);
    ahx_release_song();
}

// With the flag set, track 1 follows the positions directly. Note 5 must be gone and A-2 must
// still be found, which would fail if the loader stepped over 12 bytes for a track that is not
// there.
TEST(AhxLoader, EmptyTrackZeroIsNotStored) {
    AhxSongBuilder song = small_song();
    song.step(0, 2) = {5, 0, 0, 0};  // would be read if track 0 were stored
    song.empty_track_zero = true;
    ASSERT_TRUE(ahx_test_parse(song.bytes()));
    EXPECT_EQ(ahx_song.tracks[0][2].note, 0);
    EXPECT_EQ(ahx_song.tracks[1][1].note, ahx_note("A-2"));
    ahx_release_song();
}

// The cut leaves 14 + 8 + 12 + 2 = 36 bytes: track 0 is whole, track 1 has 2 of its 12 bytes.
// Unlike a bad header, this is refused only after the information lines are out, and no song may
// be held afterwards.
TEST(AhxLoader, TruncatedTracksPrintTheLinesThenRefuse) {
    std::vector<uint8_t> bytes = small_song().bytes();
    // Header, 8 position bytes, then cut inside the second track.
    bytes.resize(14 + 8 + 4 * 3 + 2);
    ahx_test_take_console_text();
    EXPECT_FALSE(ahx_test_parse(bytes));
    std::string text = ahx_test_take_console_text();
    // The name offset now points past the end: the title reads as empty.
    EXPECT_EQ(text, "\nname length = 1\nplaying: \nsubsongs = 0\nPositions = 1\nTracks = 2\n");
    EXPECT_FALSE(ahx_song_held);
}

// A playlist entry takes four bytes, its two parameters last. Cutting two leaves note 7 with zero
// parameters, cutting all four still loads with note 0, and one byte more is refused: what counts
// is where an entry starts, not where it ends.
TEST(AhxLoader, AnEntryRunningPastTheEndReadsZeros) {
    AhxSongBuilder song = small_song();
    // Empty names take one zero byte each, so the playlist ends exactly two bytes before the end
    // of the file.
    song.title = "";
    song.instruments[0].name = "";
    song.instruments[0].playlist[1] = {1, 0, 7, {0, 0}, {0x11, 0x22}};
    std::vector<uint8_t> bytes = song.bytes();
    bytes.resize(bytes.size() - 2 - 2);  // both names, then the last two playlist bytes
    ASSERT_TRUE(ahx_test_parse(bytes));
    const AhxPlaylistEntry &line = ahx_song.instruments[1].playlist[1];
    EXPECT_EQ(line.note, 7);
    EXPECT_EQ(line.parameter[0], 0);
    EXPECT_EQ(line.parameter[1], 0);
    ahx_release_song();
    bytes.resize(bytes.size() - 2);  // the last entry starts exactly at the end
    ASSERT_TRUE(ahx_test_parse(bytes));
    EXPECT_EQ(ahx_song.instruments[1].playlist[1].note, 0);
    ahx_release_song();
    bytes.resize(bytes.size() - 1);  // and now one byte past it
    EXPECT_FALSE(ahx_test_parse(bytes));
}

// Header bytes 4 and 5 hold the name offset. A bad offset costs only the names: the load itself
// must still succeed.
TEST(AhxLoader, NamesAreReadOnlyWithinTheFile) {
    std::vector<uint8_t> bytes = small_song().bytes();
    // Drop the zero after "lead": the last name runs to the end of the file.
    bytes.pop_back();
    ASSERT_TRUE(ahx_test_parse(bytes));
    EXPECT_STREQ(ahx_song.title, "the title");
    EXPECT_STREQ(ahx_song.instruments[1].name, "lead");
    ahx_release_song();
    // A name offset far past the end gives empty names.
    bytes[4] = 0xFF;
    bytes[5] = 0xF0;
    ASSERT_TRUE(ahx_test_parse(bytes));
    EXPECT_STREQ(ahx_song.title, "");
    EXPECT_STREQ(ahx_song.instruments[1].name, "");
    ahx_release_song();
}

TEST(AhxLoader, EveryCorpusSongLoads) {
    std::string folder = std::string(SONAVEL_CORPUS_DIR) + "/ahx";
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) GTEST_SKIP() << "no corpus at " << folder;
    int songs = 0;
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        // The length is tested first because size() - 4 would wrap round for a shorter name and
        // compare() would throw. This also drops the "." and ".." entries.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".ahx") != 0) continue;
        FILE *file = fopen((folder + "/" + name).c_str(), "rb");
        ASSERT_NE(file, nullptr) << name;
        std::vector<uint8_t> bytes;
        // c is an int so that a 0xFF byte is not taken for EOF.
        for (int c; (c = fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
        fclose(file);
        // Clears the lines of the song before, so that a failure message shows only this song's
        // text.
        ahx_test_take_console_text();
        EXPECT_TRUE(ahx_test_parse(bytes)) << name << ": " << ahx_test_take_console_text();
        ahx_release_song();
        songs++;
    }
    closedir(dir);
    EXPECT_GT(songs, 0);
}

}  // namespace
