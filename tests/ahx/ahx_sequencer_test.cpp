// Rows, positions, jumps and the track commands, on small songs built in memory.
#include <gtest/gtest.h>

#include "ahx/ahx_player.h"
#include "ahx/ahx_tables.h"
#include "ahx_test_support.h"

namespace {

// Drives the player tick by tick over songs built in memory and checks the row, position and voice
// state that the commands leave behind. A test sets steps and positions in the builder, starts the
// song, runs a counted number of ticks and reads the shared player and voices through the short
// names here. The counts rest on a starting tempo of 6: tick 1 runs row 0, tick 6 moves the player
// on to the next row, and tick 7 runs that row's steps. Since player and voices are globals, a
// song must be started before they are read.
AhxPlayer &player = ahx_player;
AhxVoice *const voices = ahx_voices;

// A song of `count` positions that all play track 0 (empty) on every voice,
// with track 1 available for the steps under test.
AhxSongBuilder song_with_positions(int count, int track_length = 16) {
    AhxSongBuilder song;
    song.track_length = track_length;
    song.add_track();
    song.add_track();
    for (int i = 0; i < count; i++) song.add_position(0, 0, 0, 0);
    return song;
}

TEST(AhxSequencer, RowsBeginOnTheFirstTickAndEveryTempoTicks) {
    AhxSongBuilder song = song_with_positions(1);
    song.positions[0].track[0] = 1;
    song.step(1, 0).note = 10;
    song.step(1, 1).note = 20;
    ahx_test_start(song);
    ahx_test_ticks(1);
    EXPECT_EQ(voices[0].track_note, 10);
    ahx_test_ticks(5);
    EXPECT_EQ(voices[0].track_note, 10);
    // The row number advances at the end of the row's last tick, but the new step is read on the
    // next tick. Until then the voice still holds the note of row 0.
    EXPECT_EQ(player.row, 1);
    ahx_test_ticks(1);
    EXPECT_EQ(voices[0].track_note, 20);
}

// Voice 1 counts for the test: its step adds 1 whenever the row is run, so a note volume of 10
// after ten ticks means that the row was run on all ten.
TEST(AhxSequencer, TempoZeroRepeatsTheRowOnEveryTick) {
    AhxSongBuilder song = song_with_positions(2);
    song.positions[0].track[0] = 1;
    song.positions[0].track[1] = 2;
    song.step(1, 0) = {0, 0, 0xF, 0x00};
    song.step(2, 0) = {0, 0, 0xE, 0xA1};  // note volume +1 each time the step runs
    ahx_test_start(song);
    ahx_test_ticks(10);
    EXPECT_EQ(player.position, 0);
    EXPECT_EQ(player.row, 0);
    EXPECT_EQ(voices[1].note_volume, 10);
    EXPECT_TRUE(player.song_ended.load()) << "a song standing on its row for ever has ended";
}

// Steps run in voice order, so the 3 from voice 2 replaces the 0 from voice 0. Whether the song
// stands still can be decided only after all voices have run; deciding it inside the first command
// would end a song that goes on.
TEST(AhxSequencer, TempoZeroUndoneInTheSameRowDoesNotEndTheSong) {
    AhxSongBuilder song = song_with_positions(2);
    song.positions[0].track[0] = 1;
    song.positions[0].track[2] = 2;
    song.step(1, 0) = {0, 0, 0xF, 0x00};
    song.step(2, 0) = {0, 0, 0xF, 0x03};  // a later voice sets tempo 3
    ahx_test_start(song);
    ahx_test_ticks(3);
    EXPECT_EQ(player.row, 1);
    EXPECT_FALSE(player.song_ended.load());
}

// The parameter is read as two decimal digits, the high one times ten plus the low one: 0x16 is
// row 16, and 0x1F is 10 + 15 = 25. A row the track does not have becomes 0, as row 16 does when
// the rows run from 0 to 15.
TEST(AhxSequencer, RowBreakGoesToTheNextPosition) {
    struct {
        int track_length, parameter, position, row;
    } cases[] = {{32, 0x16, 1, 16}, {16, 0x16, 1, 0}, {32, 0x1F, 1, 25}, {32, 0x00, 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.parameter);
        AhxSongBuilder song = song_with_positions(3, c.track_length);
        song.positions[0].track[2] = 1;
        song.step(1, 0) = {0, 0, 0xD, c.parameter};
        ahx_test_start(song);
        ahx_test_ticks(5);
        EXPECT_EQ(player.row, 0) << "the break waits for the end of the row";
        ahx_test_ticks(1);
        EXPECT_EQ(player.position, c.position);
        EXPECT_EQ(player.row, c.row);
    }
}

// Command 0 gives 1 x 100 and command 0xB adds 5, which makes 105. The list has 110 positions so
// that 105 exists. The jump goes forward to a position not played before, so the song has not
// ended.
TEST(AhxSequencer, HundredsFromCommandZeroCombineWithAJumpInAnotherVoice) {
    AhxSongBuilder song = song_with_positions(110);
    song.positions[0].track[0] = 1;
    song.positions[0].track[2] = 2;
    song.step(1, 0) = {0, 0, 0x0, 0x01};
    song.step(2, 0) = {0, 0, 0xB, 0x05};
    ahx_test_start(song);
    ahx_test_ticks(6);
    EXPECT_EQ(player.position, 105);
    EXPECT_EQ(player.row, 0);
    EXPECT_FALSE(player.song_ended.load());
}

// With one row per position, a position lasts six ticks: after 12 the player stands on the last
// one, after 18 it has run off. The flag only reports the end, and playing goes on at
// restart_position.
TEST(AhxSequencer, RunningOffTheLastPositionEndsTheSongAndGoesOnAtTheRestart) {
    AhxSongBuilder run_off = song_with_positions(3, 1);
    run_off.restart_position = 1;
    ahx_test_start(run_off);
    ahx_test_ticks(12);
    EXPECT_EQ(player.position, 2);
    EXPECT_FALSE(player.song_ended.load());
    ahx_test_ticks(6);
    EXPECT_EQ(player.position, 1);
    EXPECT_TRUE(player.song_ended.load());
}

TEST(AhxSequencer, APositionJumpBackIntoWhatWasPlayedEndsTheSongWhichGoesOn) {
    // One-row positions at tempo 6: each position lasts six ticks. The
    // positions are visited 0 -> 2 (jump) -> 1 (jump) -> 2 (track end, no
    // jump) -> 1 (jump, played before): only that last jump ends the song.
    AhxSongBuilder song = song_with_positions(3, 1);
    song.add_track();
    song.positions[0].track[0] = 1;
    song.positions[2].track[0] = 2;
    song.step(1, 0) = {0, 0, 0xB, 0x02};
    song.step(2, 0) = {0, 0, 0xB, 0x01};
    ahx_test_start(song);
    const int visits[] = {2, 1, 2};
    for (int position : visits) {
        ahx_test_ticks(6);
        ASSERT_EQ(player.position, position);
        EXPECT_FALSE(player.song_ended.load()) << "at position " << position;
    }
    ahx_test_ticks(6);
    EXPECT_EQ(player.position, 1) << "the jump is taken: the song goes on";
    EXPECT_TRUE(player.song_ended.load());
    // Twelve more ticks go from 1 to 2 and back to 1: the raised flag does not change the path.
    ahx_test_ticks(12);
    EXPECT_EQ(player.position, 1);

    // A jump from the last position back to the first is the usual loop.
    AhxSongBuilder loop = song_with_positions(2, 1);
    loop.positions[1].track[0] = 1;
    loop.step(1, 0) = {0, 0, 0xB, 0x00};
    ahx_test_start(loop);
    ahx_test_ticks(6);
    EXPECT_FALSE(player.song_ended.load());
    ahx_test_ticks(6);
    EXPECT_EQ(player.position, 0);
    EXPECT_TRUE(player.song_ended.load());
}

TEST(AhxSequencer, PlayedPositionsCountFromTheSubsongsStart) {
    // Subsong 1 starts at position 1, whose jump leads to position 0: played
    // by the main song before, but not since the subsong started.
    AhxSongBuilder song = song_with_positions(2, 1);
    song.subsong_starts = {1};
    song.positions[1].track[0] = 1;
    song.step(1, 0) = {0, 0, 0xB, 0x00};
    ahx_test_start(song);
    ahx_test_ticks(12);
    ASSERT_TRUE(player.song_ended.load());
    // Clears the flag raised by the main song, so that the checks below see only what the subsong
    // raises.
    player.song_ended.store(false);
    ASSERT_EQ(ahx_start_subsong(1), 1);
    ahx_test_ticks(6);
    EXPECT_EQ(player.position, 0);
    EXPECT_FALSE(player.song_ended.load());
    ahx_test_ticks(6);
    EXPECT_EQ(player.position, 1) << "position 0 runs into position 1";
    EXPECT_FALSE(player.song_ended.load());
    ahx_test_ticks(6);
    EXPECT_TRUE(player.song_ended.load()) << "the jump back to position 0 again";
}

// 0x20 sets the voice's own note volume to 32. 0x60 sets the track volume to 0x60 - 0x50 = 16 on
// the other voices as well, and 0xA8 sets only the voice's own to 0xA8 - 0xA0 = 8. 0x45, 0x9A and
// 0xF5 lie outside these ranges and change nothing. No instrument is started, so the note volume
// is 0 unless the command sets it.
TEST(AhxSequencer, VolumeCommandTargetsByRange) {
    struct {
        int parameter;
        int note_volume, own_track_volume, other_track_volume;
    } cases[] = {{0x20, 32, 64, 64}, {0x60, 0, 16, 16}, {0xA8, 0, 8, 64},
                 {0x45, 0, 64, 64},  {0x9A, 0, 64, 64}, {0xF5, 0, 64, 64}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.parameter);
        AhxSongBuilder song = song_with_positions(1);
        song.positions[0].track[1] = 1;
        song.step(1, 0) = {0, 0, 0xC, c.parameter};
        ahx_test_start(song);
        ahx_test_ticks(1);
        EXPECT_EQ(voices[1].note_volume, c.note_volume);
        EXPECT_EQ(voices[1].track_volume, c.own_track_volume);
        EXPECT_EQ(voices[0].track_volume, c.other_track_volume);
        EXPECT_EQ(voices[3].track_volume, c.other_track_volume);
    }
}

// 0xD3 holds back note and instrument for three ticks and starts both on the fourth. A delay of 8
// does not fit into a row of six ticks and is dropped, so it starts on the first tick just as a
// delay of 0 does.
TEST(AhxSequencer, NoteDelayHoldsTheWholeStep) {
    struct {
        int parameter, ticks_before_start;
    } cases[] = {{0xD3, 3}, {0xD8, 0}, {0xD0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.parameter);
        AhxSongBuilder song = song_with_positions(1);
        song.add_instrument(AhxBuildInstrument{});
        song.positions[0].track[0] = 1;
        song.step(1, 0) = {ahx_note("C-3"), 1, 0xE, c.parameter};
        ahx_test_start(song);
        ahx_test_ticks(c.ticks_before_start);
        EXPECT_EQ(voices[0].instrument, nullptr);
        EXPECT_EQ(voices[0].track_note, 0);
        ahx_test_ticks(1);
        EXPECT_NE(voices[0].instrument, nullptr);
        EXPECT_EQ(voices[0].track_note, ahx_note("C-3"));
    }
}

// Both voices play the same note, so the parameter is the only difference. A wait of 0 must not
// count as a cut that is already due: voice 0 keeps its full volume of 64.
TEST(AhxSequencer, NoteCutArmsOnlyForANonZeroWait) {
    AhxSongBuilder song = song_with_positions(1);
    song.add_instrument(AhxBuildInstrument{});
    song.positions[0].track[0] = 1;
    song.positions[0].track[1] = 2;
    song.step(1, 0) = {ahx_note("C-3"), 1, 0xE, 0xC0};
    song.step(2, 0) = {ahx_note("C-3"), 1, 0xE, 0xC2};
    ahx_test_start(song);
    ahx_test_ticks(1);
    EXPECT_FALSE(voices[0].cut_on);
    EXPECT_EQ(voices[0].cut_wait, 0);
    EXPECT_TRUE(voices[1].cut_on);
    ahx_test_ticks(2);
    EXPECT_EQ(voices[0].note_volume, 64);
    EXPECT_EQ(voices[1].note_volume, 0) << "cut on the third tick";
}

// The new note is only a target: track_note stays C-3, and slide_period is an offset from the
// period of C-3. Higher notes have smaller periods, so limit and slide are negative. Row 1 moves
// 16 per tick, which makes -96 after its six ticks.
TEST(AhxSequencer, TonePortamentoSlidesToTheNewNoteWithoutTakingIt) {
    AhxSongBuilder song = song_with_positions(1);
    song.add_instrument(ahx_test_tone(1));
    song.positions[0].track[0] = 1;
    song.step(1, 0) = {ahx_note("C-3"), 1, 0, 0};
    song.step(1, 1) = {ahx_note("E-3"), 0, 0x3, 0x10};
    song.step(1, 2) = {0, 0, 0x3, 0x00};  // keeps sliding with no note and no speed
    ahx_test_start(song);
    ahx_test_ticks(7);
    const AhxVoice &v = voices[0];
    EXPECT_EQ(v.track_note, ahx_note("C-3"));
    int limit = period_table[ahx_note("E-3")] - period_table[ahx_note("C-3")];
    EXPECT_EQ(v.slide_limit, limit);
    EXPECT_EQ(v.slide_period, -16);
    ahx_test_ticks(5);
    EXPECT_EQ(v.slide_period, -96);
    // Twelve steps of 16 could take the slide as far as -192, but it must hold at the limit. The
    // period played is then that of C-3 plus the limit, which is exactly that of E-3.
    ahx_test_ticks(6);
    EXPECT_TRUE(v.slide_on);
    EXPECT_EQ(v.slide_period, limit) << "stops exactly on the limit";
    EXPECT_EQ(v.audio_period, period_table[ahx_note("E-3")]);
}

// Row 1 slides by -4 for six ticks, down to -24. Row 2 sets a limit still lower, but the offset
// now moves up by 4 per tick and so never meets it: -20 after one tick, and -20 + 116 = 96 after
// 29 more.
TEST(AhxSequencer, PortamentoMovingAwayFromItsLimitNeverStops) {
    AhxSongBuilder song = song_with_positions(1);
    song.add_instrument(ahx_test_tone(1));
    song.positions[0].track[0] = 1;
    song.step(1, 0) = {ahx_note("C-3"), 1, 0, 0};
    song.step(1, 1) = {0, 0, 0x1, 0x04};                // slide speed -4
    song.step(1, 2) = {ahx_note("E-3"), 0, 0x3, 0x00};  // limit below, speed kept
    // Repeats the command so that the slide keeps running through the rows played; the last tick
    // of the test, tick 42, is also the last of row 6.
    for (int row = 3; row < 10; row++) song.step(1, row) = {0, 0, 0x3, 0x00};
    ahx_test_start(song);
    ahx_test_ticks(12);
    EXPECT_EQ(voices[0].slide_period, -24);
    ahx_test_ticks(1);
    EXPECT_EQ(voices[0].slide_limit, period_table[ahx_note("E-3")] - period_table[ahx_note("C-3")]);
    EXPECT_EQ(voices[0].slide_period, -20) << "turned away from the limit below";
    ahx_test_ticks(29);
    EXPECT_EQ(voices[0].slide_period, -20 + 29 * 4);
}

// The parameter is used twice. For the volume it splits into 3 up and 1 down, a net +2 per tick;
// for the pitch it is one number, 0x31 = 49 per tick. One tick into row 1 the volume is therefore
// 34 and the slide -49. Row 0 sets the volume to 32 so that there is room in both directions.
TEST(AhxSequencer, CommandFiveSlidesVolumeAndPitchWithOneParameter) {
    AhxSongBuilder song = song_with_positions(1);
    song.add_instrument(ahx_test_tone(1));
    song.positions[0].track[0] = 1;
    song.step(1, 0) = {ahx_note("C-3"), 1, 0xC, 0x20};
    song.step(1, 1) = {ahx_note("E-3"), 0, 0x5, 0x31};
    ahx_test_start(song);
    ahx_test_ticks(7);
    EXPECT_EQ(voices[0].volume_slide_up, 3);
    EXPECT_EQ(voices[0].volume_slide_down, 1);
    EXPECT_EQ(voices[0].slide_speed, 0x31);
    EXPECT_EQ(voices[0].note_volume, 32 + 2);
    EXPECT_EQ(voices[0].slide_period, -0x31);
    EXPECT_EQ(voices[0].track_note, ahx_note("C-3"));
}

// The instrument on row 1 calls for the cut, which takes the last three of row 0's six ticks:
// ticks 1 to 3 play untouched and tick 4 acts. Without release the note volume drops to 0 at once.
// With release it stays at 64 while the envelope falls to release_volume over ticks 4 to 6,
// reaching 0 just before the next instrument starts.
TEST(AhxSequencer, HardCutLeavesItsFramesBeforeTheNextInstrument) {
    for (int release : {0, 1}) {
        SCOPED_TRACE(release);
        AhxBuildInstrument ins;
        ins.hard_cut_frames = 3;
        ins.hard_cut_release = release;
        ins.release_volume = 0;
        AhxSongBuilder song = song_with_positions(1);
        song.add_instrument(ins);
        song.positions[0].track[0] = 1;
        song.step(1, 0) = {ahx_note("C-3"), 1, 0, 0};
        song.step(1, 1) = {ahx_note("D-3"), 1, 0, 0};
        ahx_test_start(song);
        ahx_test_ticks(3);
        EXPECT_EQ(voices[0].note_volume, 64);
        // The envelope carries eight fraction bits, so the full volume 64 is stored as 16384.
        EXPECT_EQ(voices[0].envelope, 64 * 256);
        ahx_test_ticks(1);
        if (release) {
            EXPECT_EQ(voices[0].note_volume, 64);
            EXPECT_EQ(voices[0].release_frames, 2) << "released over 3 frames, one gone";
            ahx_test_ticks(2);
            EXPECT_EQ(voices[0].envelope, 0);
        } else {
            EXPECT_EQ(voices[0].note_volume, 0);
        }
    }
}

// Plays one song whose list, instrument and steps all hold values out of range. Wave length 7 must
// become 5, waveform 7 must play as noise, and a position outside the list must leave voice 0 with
// track -1 instead of a track number read from beyond the list.
TEST(AhxSequencer, ValuesOutsideTheSongAreMadeSafe) {
    AhxSongBuilder song = song_with_positions(2, 4);
    song.restart_position = 50;        // beyond the list
    song.positions[0].track[1] = 200;  // above the highest track
    song.positions[0].track[0] = 1;
    AhxBuildInstrument ins;
    ins.wave_length = 7;
    ins.filter_lower = 120;  // sweeps can run past position 63
    ins.filter_upper = 10;
    ins.filter_speed = 0;
    ins.square_upper = 255;
    ins.square_speed = 1;
    AhxBuildLine noise_line;
    noise_line.waveform = 7;
    AhxBuildLine square_line;
    square_line.waveform = 3;
    square_line.command[0] = 4;
    square_line.parameter[0] = 0x11;  // square and filter sweeps on
    square_line.command[1] = 0;
    square_line.parameter[1] = 0xFF;  // filter position 255
    ins.playlist = {noise_line, square_line};
    song.add_instrument(ins);
    song.step(1, 0) = {ahx_note("B-5") + 3, 1, 0x3, 0x10};  // note 63 with a portamento
    song.step(1, 1) = {ahx_note("C-1"), 9, 0, 0};           // instrument 9 does not exist
    ahx_test_start(song);
    ahx_test_ticks(1);
    EXPECT_EQ(voices[0].wave_length, 5);
    EXPECT_EQ(voices[0].waveform, AHX_NOISE);
    ahx_test_ticks(5);
    // Remembers the instrument started on row 0, because a missing one must leave the old pointer
    // in place and not clear it.
    const AhxInstrument *started = voices[0].instrument;
    ahx_test_ticks(1);
    EXPECT_EQ(voices[0].instrument, started) << "a missing instrument starts nothing";
    // The two positions last 2 x 4 x 6 = 48 ticks and seven have gone, so nearly all of these
    // ticks come after the end of the list.
    ahx_test_ticks(2000);  // through the end, onto the missing restart position
    EXPECT_TRUE(player.song_ended.load());
    EXPECT_EQ(player.position, 50);
    EXPECT_EQ(voices[0].track, -1);
    EXPECT_GE(voices[0].audio_volume, 0);
    EXPECT_LE(voices[0].audio_volume, 64);
}

// There are no positions and no rows to take a step from. Volume 0 and period 0 are also the
// values at which the mixer neither sounds a voice nor moves it, so an empty song stays silent
// however long it is ticked.
TEST(AhxSequencer, EmptyHeaderSongPlaysSilence) {
    AhxSongBuilder song;
    song.track_length = 0;
    ahx_test_start(song);
    ahx_test_ticks(100);
    for (const AhxVoice &v : ahx_voices) {
        EXPECT_EQ(v.out_volume, 0);
        EXPECT_EQ(v.out_period, 0);
    }
}

}  // namespace
