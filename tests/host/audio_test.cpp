// Audio channels: reservation limits, argument checks, output pace.
#include "sce/audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "sce/errors.h"

namespace {

// Each refused row has one bad argument, so the code it expects can only come from that check. The
// size rows pin the rule from both sides: 63 and 65 are not multiples of 64, 65536 is one but lies
// past the largest accepted size, 65472 (1023 * 64), and 64 is the smallest accepted.
TEST(AudioChannels, ReserveChecksChannelSizeAndFormat) {
    struct Case {
        int channel, samples, format, expected;
    };
    const Case cases[] = {
        {8, 1024, PSP_AUDIO_FORMAT_STEREO, SCE_ERROR_AUDIO_INVALID_CHANNEL},
        {-2, 1024, PSP_AUDIO_FORMAT_STEREO, SCE_ERROR_AUDIO_INVALID_CHANNEL},
        {0, 0, PSP_AUDIO_FORMAT_STEREO, SCE_ERROR_AUDIO_INVALID_SIZE},
        {0, 63, PSP_AUDIO_FORMAT_STEREO, SCE_ERROR_AUDIO_INVALID_SIZE},
        {0, 65, PSP_AUDIO_FORMAT_STEREO, SCE_ERROR_AUDIO_INVALID_SIZE},
        {0, 65536, PSP_AUDIO_FORMAT_STEREO, SCE_ERROR_AUDIO_INVALID_SIZE},
        {0, 1024, 5, SCE_ERROR_ILLEGAL_ARGUMENT},
        {0, 64, PSP_AUDIO_FORMAT_STEREO, 0},
        {3, 65472, PSP_AUDIO_FORMAT_MONO, 3},
    };
    for (const Case &c : cases) {
        int result = sceAudioChReserve(c.channel, c.samples, c.format);
        EXPECT_EQ(result, c.expected) << c.channel << " " << c.samples << " " << c.format;
        // A granted reservation returns the channel number, here 0 or 3. Channels outlive a test
        // within the process, so it is given back for the tests below.
        if (result >= 0) {
            EXPECT_EQ(sceAudioChRelease(result), 0);
        }
    }
}

TEST(AudioChannels, EightChannelsThenNoneUntilOneIsReleased) {
    std::vector<int> taken;
    for (int i = 0; i < PSP_AUDIO_CHANNEL_MAX; i++) {
        int channel = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 1024, PSP_AUDIO_FORMAT_STEREO);
        ASSERT_GE(channel, 0);
        ASSERT_LT(channel, PSP_AUDIO_CHANNEL_MAX);
        // A number handed out twice would mean two owners of one channel.
        for (int other : taken) ASSERT_NE(other, channel);
        taken.push_back(channel);
    }
    EXPECT_EQ(sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 1024, 0), SCE_ERROR_AUDIO_NO_CHANNEL);
    // Naming a channel that is already held gives the same error as finding none free.
    EXPECT_EQ(sceAudioChReserve(taken[2], 1024, 0), SCE_ERROR_AUDIO_NO_CHANNEL);
    EXPECT_EQ(sceAudioChRelease(taken[2]), 0);
    EXPECT_EQ(sceAudioChRelease(taken[2]), SCE_ERROR_AUDIO_CHANNEL_NOT_RESERVED);
    // With the other seven still held, the one just released is the only possible answer. Taking
    // it again also lets the loop below release every entry of the list successfully.
    EXPECT_EQ(sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 1024, 0), taken[2]);
    for (int channel : taken) EXPECT_EQ(sceAudioChRelease(channel), 0);
    EXPECT_EQ(sceAudioChRelease(9), SCE_ERROR_AUDIO_INVALID_CHANNEL);
}

TEST(AudioChannels, OutputChecksItsArguments) {
    static int16_t block[1024 * 2];
    // Channel 0 is in range but reserved by nobody, so this relies on the earlier tests having
    // released it. Channel 8 below fails on its range instead.
    EXPECT_EQ(sceAudioOutputPannedBlocking(0, 0x8000, 0x8000, block),
              SCE_ERROR_AUDIO_CHANNEL_NOT_RESERVED);
    EXPECT_EQ(sceAudioOutputBlocking(8, 0x8000, block), SCE_ERROR_AUDIO_INVALID_CHANNEL);
    // The channel is really reserved, so the refusals that follow come from the volumes and the
    // buffer.
    int channel = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 1024, PSP_AUDIO_FORMAT_STEREO);
    ASSERT_GE(channel, 0);
    EXPECT_EQ(sceAudioOutputPannedBlocking(channel, -1, 0x8000, block), SCE_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(sceAudioOutputPannedBlocking(channel, 0x8000, 0x10000, block),
              SCE_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(sceAudioOutputPannedBlocking(channel, 0x8000, 0x8000, nullptr),
              SCE_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(sceAudioChRelease(channel), 0);
}

// With no device the null back end takes blocks at real-time pace: the
// channel holds 16 blocks and the pump takes 12 at a time, so beyond the first
// 28 every block waits for those before it to have played.
TEST(AudioChannels, OutputBlocksAtThePlayingPace) {
    static int16_t block[1024 * 2];
    int channel = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 1024, PSP_AUDIO_FORMAT_STEREO);
    ASSERT_GE(channel, 0);
    auto start = std::chrono::steady_clock::now();
    const int blocks = 40;
    for (int i = 0; i < blocks; i++)
        ASSERT_EQ(sceAudioOutputPannedBlocking(channel, 0x8000, 0x8000, block), 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 12 blocks have to wait: 12 * 1024 / 44100 is about 0.28 s. Only a lower bound is checked, so
    // a slow machine cannot fail the test.
    EXPECT_GE(seconds, (blocks - 28) * 1024.0 / 44100);
    EXPECT_EQ(sceAudioChRelease(channel), 0);
}

}  // namespace
