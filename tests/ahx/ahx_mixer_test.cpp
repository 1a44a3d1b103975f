// Rendering and mixing: step rates, the buffer loop, blocks and the sample queue.
#include "ahx/ahx_mixer.h"

#include <gtest/gtest.h>
#include <string.h>

#include "ahx/ahx_codec.h"
#include "ahx_test_support.h"

namespace {

// Checks the mixer from a single voice up to the stereo output. The first tests set a voice's
// buffer, volume, period and position by hand and call ahx_mix, which moves the position by
// ahx_mix_step per sample, in 16.16 fixed point, and advances the caller's cursor. The later ones
// play a sounding song through ahx_render_block and ahx_fill, where ahx_mixer.queued counts the
// samples a request left over. Voices, mixer and player are shared globals, so ahx_test_start
// comes before any value is set by hand.
TEST(AhxMixer, StepPerOutputSampleFromThePeriod) {
    struct {
        int period, step;
    } cases[] = {{428, 12456}, {113, 47181}, {3424, 1556}};
    // A step counts 1/65536 of a buffer sample, so 12456 moves about 0.19 samples. Rounding is
    // part of the result: 3424 is eight times 428, yet its step is 1556 and not 12456 / 8 = 1557.
    for (const auto &c : cases) EXPECT_EQ(ahx_mix_step(c.period), c.step) << c.period;
}

// Voice 0 alone, at full volume, reading a buffer that holds its index; the
// mixed samples come out scaled by 64.
int16_t mixed[AHX_MIX_BLOCK];

// The buffer repeats the values 0 to 99, so the 111 in the extra entry can be recognised when it
// is read. The 0x55 fill tells samples written as zero from samples never written.
void one_voice_reading(int32_t position, int period) {
    ahx_test_start(AhxSongBuilder{});
    AhxVoice &v = ahx_voices[0];
    for (int i = 0; i < AHX_VOICE_BUFFER; i++) v.buffer[i] = static_cast<int8_t>(i % 100);
    v.buffer[AHX_VOICE_BUFFER] = 111;  // a real buffer repeats sample 0 here
    v.out_volume = 64;
    v.out_period = period;
    ahx_mixer.mix_position[0] = position;
    memset(mixed, 0x55, sizeof mixed);
}

// The position wraps only when it is greater than the end, so equality still reads entry 640. One
// step later it is 47181, index 0, and after two steps 94362, index 1, which gives 64.
TEST(AhxMixer, PositionAtTheBufferEndReadsTheCopyThenWraps) {
    one_voice_reading(AHX_BUFFER_WRAP, 113);
    int cursor = 0;
    ahx_mix(mixed, 3, &cursor);
    EXPECT_EQ(cursor, 3);
    int step = ahx_mix_step(113);
    EXPECT_EQ(mixed[0], 111 * 64);
    EXPECT_EQ(mixed[1], ((step) >> 16) % 100 * 64);
    EXPECT_EQ(mixed[2], ((2 * step) >> 16) % 100 * 64);
    EXPECT_EQ(ahx_mixer.mix_position[0], 3 * step);
}

TEST(AhxMixer, RunsNeverReadPastTheBuffer) {
    // Just below the end: the last sample of the buffer, then the wrap.
    one_voice_reading(AHX_BUFFER_WRAP - 1, 113);
    int cursor = 0;
    ahx_mix(mixed, 2, &cursor);
    EXPECT_EQ(mixed[0], 639 % 100 * 64);
    // The start was one below the end, so the wrapped position is 47181 - 1 = 47180, still index
    // 0.
    EXPECT_EQ(mixed[1], ((ahx_mix_step(113) - 1) >> 16) % 100 * 64);
}

// Voices summed in one pass, each wrapping at its own point, give what each
// voice read on its own would add up to.
TEST(AhxMixer, VoicesWrappingAtDifferentPointsSumAsEachAlone) {
    // Voice 0 has five buffer samples left and passes the end after seven steps of 47181; voice 2
    // passes it after one step of 1556. Within 1000 samples voice 0 wraps twice and voice 2 once.
    one_voice_reading(AHX_BUFFER_WRAP - 5 * 65536, 113);
    AhxVoice &second = ahx_voices[2];
    for (int i = 0; i <= AHX_VOICE_BUFFER; i++) second.buffer[i] = static_cast<int8_t>(-(i % 50));
    second.out_volume = 32;
    second.out_period = 3424;
    ahx_mixer.mix_position[2] = AHX_BUFFER_WRAP - 1;
    const int count = 1000;
    int32_t first_at = ahx_mixer.mix_position[0], second_at = ahx_mixer.mix_position[2];
    int16_t expected[count];
    for (int i = 0; i < count; i++) {
        if (first_at > AHX_BUFFER_WRAP) first_at -= AHX_BUFFER_WRAP;
        if (second_at > AHX_BUFFER_WRAP) second_at -= AHX_BUFFER_WRAP;
        // Voice 2 is scaled and truncated before the sum, not after it. At i = 0 voice 0 reads 35
        // and voice 2 reads -39, which becomes -19 at half volume: the sum is 16 and the sample
        // 1024.
        int sum = ahx_voices[0].buffer[first_at >> 16] + (32 * second.buffer[second_at >> 16]) / 64;
        expected[i] = static_cast<int16_t>(sum * 64);
        first_at += ahx_mix_step(113);
        second_at += ahx_mix_step(3424);
    }
    int cursor = 0;
    ahx_mix(mixed, count, &cursor);
    for (int i = 0; i < count; i++) ASSERT_EQ(mixed[i], expected[i]) << i;
    EXPECT_EQ(ahx_mixer.mix_position[0], first_at);
    EXPECT_EQ(ahx_mixer.mix_position[2], second_at);
}

// Both cases still write zeros and advance the cursor, so the two calls of 100 fill samples 0 to
// 199.
TEST(AhxMixer, SilentOrPeriodlessVoicesDoNotMove) {
    one_voice_reading(1234, 428);
    ahx_voices[0].out_volume = 0;
    int cursor = 0;
    ahx_mix(mixed, 100, &cursor);
    EXPECT_EQ(ahx_mixer.mix_position[0], 1234);
    ahx_voices[0].out_volume = 64;
    ahx_voices[0].out_period = 0;
    ahx_mix(mixed, 100, &cursor);
    EXPECT_EQ(ahx_mixer.mix_position[0], 1234);
    EXPECT_EQ(cursor, 200);
    for (int i = 0; i < 200; i++) ASSERT_EQ(mixed[i], 0);
    EXPECT_EQ(mixed[200], 0x5555) << "nothing written past the run";
}

AhxSongBuilder sounding_song(int speed_multiplier) {
    AhxSongBuilder song = ahx_test_one_note_song(ahx_test_tone(2));
    song.speed_multiplier = speed_multiplier;
    return song;
}

// A block has 1466 samples and a tick gets a whole number of them. Multiplier 2 gives 4 x 366, 3
// gives 6 x 244 and 4 gives 8 x 183, all 1464; multiplier 1 fills the block with 2 x 733.
TEST(AhxMixer, BlocksAtHigherSpeedsLeaveTheirLastTwoSamplesZero) {
    for (int multiplier : {1, 2, 3, 4}) {
        SCOPED_TRACE(multiplier);
        ahx_test_start(sounding_song(multiplier));
        int16_t block[AHX_MIX_BLOCK];
        ahx_render_block(block);
        ahx_render_block(block);
        EXPECT_EQ(ahx_player.row, (4 * multiplier) / 6) << "2 x multiplier ticks per block";
        bool tail_zero = block[1464] == 0 && block[1465] == 0;
        EXPECT_EQ(tail_zero, multiplier > 1);
        // Zeros at the tail prove nothing if the samples just before them are silent too.
        int sounding = 0;
        for (int i = 1400; i < 1464; i++) sounding += block[i] != 0;
        EXPECT_GT(sounding, 0);
    }
}

// Starts with an empty queue so that the queue counts in the tests are exact. The playing flag is
// global and outlives the test, so TearDown clears it.
class AhxFill : public testing::Test {
  protected:
    void SetUp() override {
        ahx_test_start(sounding_song(1));
        ahx_mixer.queued = 0;
        ahx_codec.playing.store(true);
    }
    void TearDown() override { ahx_codec.playing.store(false); }
    int16_t frames_[2 * 1024];
};

// Blocks of 1466 come in and 1024 go out: 442 remain, then 884, then 1326. These cover the fourth
// request without a new block, which leaves 302.
TEST_F(AhxFill, QueueKeepsTheRestOfEachBlock) {
    ahx_fill(frames_, 1024);
    EXPECT_EQ(ahx_mixer.queued, 442);
    ahx_fill(frames_, 1024);
    EXPECT_EQ(ahx_mixer.queued, 884);
    ahx_fill(frames_, 1024);
    EXPECT_EQ(ahx_mixer.queued, 1326);
    ahx_fill(frames_, 1024);
    EXPECT_EQ(ahx_mixer.queued, 302);
}

TEST_F(AhxFill, LeftAndRightAreTheSameSample) {
    int sounding = 0;
    for (int n = 0; n < 4; n++) {
        ahx_fill(frames_, 1024);
        for (int i = 0; i < 1024; i++) {
            ASSERT_EQ(frames_[2 * i], frames_[2 * i + 1]) << i;
            sounding += frames_[2 * i] != 0;
        }
    }
    EXPECT_GT(sounding, 1000);
}

// The first fill leaves 442 samples queued, so a stopped fill that drew on the queue would show.
// The 0x55 bytes prove that silence is really written.
TEST_F(AhxFill, NotPlayingGivesSilenceAndMovesNothing) {
    ahx_fill(frames_, 1024);
    ahx_codec.playing.store(false);
    int position = ahx_mixer.mix_position[0], row_wait = ahx_player.row_wait;
    for (int n = 0; n < 3; n++) {
        memset(frames_, 0x55, sizeof frames_);
        ahx_fill(frames_, 1024);
        for (int16_t sample : frames_) ASSERT_EQ(sample, 0);
    }
    EXPECT_EQ(ahx_mixer.queued, 442);
    EXPECT_EQ(ahx_mixer.mix_position[0], position);
    EXPECT_EQ(ahx_player.row_wait, row_wait);
}

// 5000 frames take four blocks, 5864 samples, so the queue has to be refilled within one request
// and ends with 864.
TEST_F(AhxFill, LargeRequestsAreServedWithoutOverflowingTheQueue) {
    static int16_t large[2 * 5000];
    ahx_fill(large, 5000);
    EXPECT_LT(ahx_mixer.queued, AHX_MIX_BLOCK);
    EXPECT_EQ(large[2 * 4999], large[2 * 4999 + 1]);
}

}  // namespace
