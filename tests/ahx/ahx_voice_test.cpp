// Per-frame voice processing: vibrato, the square buffer, sweeps, noise and
// the playlist commands that depend on the song's version.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ahx/ahx_player.h"
#include "ahx/ahx_tables.h"
#include "ahx_test_support.h"

namespace {

// The one-note songs play on voice 0, so this is the voice that every test here watches.
const AhxVoice &voice = ahx_voices[0];

const int8_t *plain_block() {
    return ahx_tables.wave_bank + AHX_UNFILTERED_BLOCK * AHX_WAVE_BLOCK_SIZE;
}

// Fills both command slots of a playlist line; command 0 with parameter 0 is the default for
// either.
AhxBuildLine line(int waveform, int command = 0, int parameter = 0, int command2 = 0,
                  int parameter2 = 0) {
    AhxBuildLine l;
    l.waveform = waveform;
    l.note = 1;
    l.command[0] = command;
    l.parameter[0] = parameter;
    l.command[1] = command2;
    l.parameter[1] = parameter2;
    return l;
}

// Speed 16 visits vibrato table entries 0, 16, 32 and 48, then wraps to 0. The peaks are 255 * 15
// = 3825 and its negative; shifted right by 7 they give 29 and -30, while a division that
// truncates would give -29.
TEST(AhxVoice, VibratoShiftsRoundTowardMinusInfinity) {
    AhxBuildInstrument ins = ahx_test_tone(1);
    ins.vibrato_depth = 15;
    ins.vibrato_speed = 16;
    ahx_test_start(ahx_test_one_note_song(ins));
    const int expected[] = {0, 29, 0, -30, 0};
    for (int period : expected) {
        ahx_test_ticks(1);
        EXPECT_EQ(voice.vibrato_period, period);
    }
}

TEST(AhxVoice, SquareWidthPicksTheSquareOfTheUnfilteredBlock) {
    // Command 3 sets the width. Widths above 32 mirror around it: 40 acts as 64 - 40 = 24, which
    // makes 48 samples of 128 high and 80 low. Width 0, given directly or mirrored from 64, has no
    // square of its own and reads the sawtooth.
    struct {
        int wave_length, parameter;
        int low_samples;  // of the 4 << wave_length samples; -1: the 128-sample sawtooth
    } cases[] = {{5, 32 * 1, 64}, {5, 1, 126}, {5, 0, -1}, {5, 40, 80}, {2, 32, 8}, {2, 64, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.wave_length << "/" << c.parameter);
        AhxBuildInstrument ins;
        ins.wave_length = c.wave_length;
        ins.playlist = {line(3, 3, c.parameter)};
        ahx_test_start(ahx_test_one_note_song(ins));
        ahx_test_ticks(1);
        ASSERT_EQ(voice.waveform, AHX_SQUARE);
        int length = 4 << c.wave_length;
        std::vector<int> expected(length);
        const int8_t *saw = plain_block() + AHX_SAWTOOTH_AREA + wave_offsets[5];
        for (int i = 0; i < length; i++) {
            // Shorter waves take evenly spaced samples of the 128-sample one. Wave length 2 has 16
            // samples and a stride of 8, so the 64 low samples of width 32 become 8.
            int source = i * (32 >> c.wave_length);
            expected[i] = c.low_samples < 0 ? saw[source] : i < c.low_samples ? -128 : 127;
        }
        EXPECT_EQ(std::vector<int>(voice.square_buffer, voice.square_buffer + length), expected);
        // The bound is inclusive because the buffer holds one sample more than AHX_VOICE_BUFFER,
        // and that one continues the repeating wave too.
        for (int i = 0; i <= AHX_VOICE_BUFFER; i++) {
            ASSERT_EQ(voice.buffer[i], expected[i % length]) << i;
        }
    }
}

// The sweep starts from 32. Low speeds take several steps a tick: speed 0 takes five, reaches 62
// on the sixth tick and is back at 52 after the eighth. Speed 1 takes four and turns in the middle
// of the eighth tick: 61, 62, 61, 60. High speeds wait between single steps, so speed 10 has made
// only two by then.
TEST(AhxVoice, FilterSweepSpeed) {
    struct {
        int speed;
        int after_1, after_2, after_8;
    } cases[] = {
        {0, 37, 42, 52}, {1, 36, 40, 60}, {3, 33, 34, 40}, {4, 33, 34, 40}, {10, 33, 33, 34}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.speed);
        AhxBuildInstrument ins = ahx_test_tone(1);
        ins.filter_speed = c.speed;
        ins.filter_lower = 1;
        ins.filter_upper = 62;
        ins.playlist[0].command[0] = 4;
        ins.playlist[0].parameter[0] = 0x10;
        AhxSongBuilder song = ahx_test_one_note_song(ins);
        // Version 0 would read command 4 as the square sweep and leave the filter alone.
        song.version = 1;
        ahx_test_start(song);
        ahx_test_ticks(1);
        EXPECT_EQ(voice.filter_position, c.after_1);
        ahx_test_ticks(1);
        EXPECT_EQ(voice.filter_position, c.after_2);
        ahx_test_ticks(6);
        EXPECT_EQ(voice.filter_position, c.after_8);
    }
}

// The width begins on the lower limit, 32. The first tick must move it up to 33 instead of turning
// it out of the range, and each limit is then reached once before the direction changes.
TEST(AhxVoice, SweepStartedAtALimitMovesAwayThenTurnsAtTheOther) {
    AhxBuildInstrument ins;
    ins.wave_length = 5;
    ins.square_lower = 32;
    ins.square_upper = 35;
    ins.square_speed = 1;
    ins.playlist = {line(3, 3, 32, 4, 0)};  // width 32, then the sweep on
    AhxSongBuilder song = ahx_test_one_note_song(ins);
    song.version = 0;
    ahx_test_start(song);
    std::vector<int> widths;
    for (int i = 0; i < 7; i++) {
        ahx_test_ticks(1);
        widths.push_back(voice.square_position);
    }
    EXPECT_EQ(widths, (std::vector<int>{33, 34, 35, 34, 33, 32, 33}));
}

TEST(AhxVoice, NoiseReadsAnEvenWindowPickedByTheSeedEveryTick) {
    AhxBuildInstrument ins = ahx_test_tone(4);
    ahx_test_start(ahx_test_one_note_song(ins));
    const int8_t *noise = plain_block() + AHX_NOISE_AREA;
    for (int i = 0; i < 20; i++) {
        int32_t seed = ahx_player.noise_seed;
        ahx_test_ticks(1);
        EXPECT_NE(ahx_player.noise_seed, seed) << "the seed moves on every tick";
        long offset = voice.source - noise;
        // The range is asserted before the comparison below, which would otherwise read outside
        // the noise area for a bad offset.
        ASSERT_GE(offset, 0);
        ASSERT_LE(offset, 1278);
        ASSERT_EQ(offset % 2, 0);
        ASSERT_TRUE(std::equal(voice.buffer, voice.buffer + AHX_VOICE_BUFFER, noise + offset));
        // The extra last sample repeats the first one of the window, not the noise that follows it
        // in the bank.
        ASSERT_EQ(voice.buffer[AHX_VOICE_BUFFER], voice.buffer[0]);
    }
}

TEST(AhxVoice, PlaylistCommandsZeroAndFourFollowTheVersion) {
    // Version 0 ignores the parameter of command 0 and always takes command 4 as the square sweep.
    // In version 1 a nonzero parameter of command 0 sets the filter position. Command 4 there
    // starts the filter sweep when the high digit is set, 1 for upward and F for downward, and the
    // square sweep when it is zero.
    struct {
        int version, command, parameter;
        int filter_position;
        bool square_on, filter_on;
        int filter_sign;
    } cases[] = {
        {0, 0, 20, 32, false, false, 0},   {1, 0, 20, 20, false, false, 0},
        {1, 0, 0, 32, false, false, 0},    {0, 4, 0xF0, 32, true, false, 0},
        {1, 4, 0xF0, 32, false, true, -1}, {1, 4, 0x10, 32, false, true, 1},
        {1, 4, 0x0F, 32, true, false, 0},  {1, 4, 0x00, 32, true, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " command " << c.command
                                        << " parameter " << c.parameter);
        AhxBuildInstrument ins = ahx_test_tone(1);
        ins.playlist[0].command[0] = c.command;
        ins.playlist[0].parameter[0] = c.parameter;
        ins.filter_lower = 1;
        ins.filter_upper = 63;
        ins.filter_speed = 60;  // slow, so the sweep has not moved after one tick
        AhxSongBuilder song = ahx_test_one_note_song(ins);
        song.version = c.version;
        ahx_test_start(song);
        ahx_test_ticks(1);
        EXPECT_EQ(voice.square_on, c.square_on);
        EXPECT_EQ(voice.filter_on, c.filter_on);
        if (c.filter_on) {
            EXPECT_EQ(voice.filter_sign, c.filter_sign);
            // The first step belongs to the tick that starts the sweep, so 0x10 gives 33 and 0xF0
            // gives 31; speed 60 holds back the steps after it.
            EXPECT_EQ(voice.filter_position, 32 + c.filter_sign);
        } else {
            EXPECT_EQ(voice.filter_position, c.filter_position);
        }
    }
}

TEST(AhxVoice, PlaylistVolumeCommandTargetsByRange) {
    // Up to 0x40 the parameter is the note volume. 0x60 - 0x50 = 16 goes to the instrument and
    // 0xB0 - 0xA0 = 16 to the track. 0x4A lies between the ranges and 0xF0 beyond the last, so all
    // three volumes stay at 64.
    struct {
        int parameter, note_volume, instrument_volume, track_volume;
    } cases[] = {{0x20, 32, 64, 64},
                 {0x60, 64, 16, 64},
                 {0xB0, 64, 64, 16},
                 {0x4A, 64, 64, 64},
                 {0xF0, 64, 64, 64}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.parameter);
        AhxBuildInstrument ins = ahx_test_tone(1);
        ins.playlist[0].command[0] = 6;
        ins.playlist[0].parameter[0] = c.parameter;
        ahx_test_start(ahx_test_one_note_song(ins));
        ahx_test_ticks(1);
        EXPECT_EQ(voice.note_volume, c.note_volume);
        EXPECT_EQ(voice.instrument_volume, c.instrument_volume);
        EXPECT_EQ(voice.track_volume, c.track_volume);
    }
}

TEST(AhxVoice, EnvelopeAndVolumeChain) {
    AhxBuildInstrument ins = ahx_test_tone(1);
    ins.attack_frames = 4;
    ins.attack_volume = 40;
    ins.decay_frames = 3;
    ins.decay_volume = 20;
    ins.sustain_frames = 2;
    ins.release_frames = 2;
    ins.release_volume = 0;
    ins.volume = 48;
    ahx_test_start(ahx_test_one_note_song(ins));
    // Attack to 40 in 4 ticks, decay to 20 in 3 (truncated steps, landing exactly),
    // sustain for 2, release to 0 in 2.
    const int levels[] = {10, 20, 30, 40, 33, 26, 20, 20, 20, 10, 0, 0};
    // The envelope keeps 8 fraction bits. One decay step is -5120 / 3, cut to -1706, so 10240
    // falls to 8534 and then 6828, read as 33 and 26. The last entry checks that the level stays
    // at 0 after the release.
    for (int level : levels) {
        ahx_test_ticks(1);
        EXPECT_EQ(voice.envelope >> 8, level);
        // Each factor is applied with its own shift, so fractions are lost at every stage: level
        // 10 gives 480 >> 6 = 7. The two factors of 64 change nothing here.
        EXPECT_EQ(voice.audio_volume, (((level * 48) >> 6) * 64 >> 6) * 64 >> 6);
    }
}

}  // namespace
