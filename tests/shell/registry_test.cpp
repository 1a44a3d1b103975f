// The codec registry as shipped, and the suffix rule.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "shell/codec_registry.h"

namespace {

// The refill before each test matters because the RegistryChoice tests below overwrite records 0
// and 1 and codec_count without restoring them. A plain TEST sees whatever the previous one left.
class Registry : public testing::Test {
  protected:
    void SetUp() override { fill_codec_registry(); }
};

std::string suffix_line() {
    std::string line;
    // A record's list ends at its first empty entry, or at CODEC_SUFFIX_ENTRIES if none is empty.
    // Each suffix is followed by a space, so the expected text ends in one too.
    for (int r = 0; r < codec_count; r++)
        for (int s = 0; s < CODEC_SUFFIX_ENTRIES && codec_registry[r].suffixes[s][0] != 0; s++)
            line += std::string(codec_registry[r].suffixes[s]) + " ";
    return line;
}

TEST_F(Registry, HoldsTheFiveCodecsInOrder) {
    EXPECT_EQ(codec_count, 5);
    EXPECT_EQ(suffix_line(), "ahx mp3 ogg .ym mod .xm .it s3m stm mtm 669 far dsm med ult uni ");
    for (int r = 0; r < codec_count; r++) {
        const PlayerCodec &codec = codec_registry[r];
        EXPECT_TRUE(codec.init && codec.load && codec.play && codec.pause && codec.stop &&
                    codec.end && codec.time_text && codec.at_end)
            << "record " << r;
    }
}

TEST_F(Registry, PicksTheCodecByTheLastThreeCharacters) {
    // A dot counts only where the suffix holds one: "aym" fails against ".ym", while "remixmp3"
    // passes with "mp3". "xm" is too short, and "readme.mp3x" is judged by "p3x".
    const struct {
        const char *name;
        int record;  // -1: no codec
    } cases[] = {
        {"SONG.MP3", 1},   {"tune.XM", 4}, {"a.ym", 3},         {"xm", -1},   {"remixmp3", 1},
        {"Song.Ahx", 0},   {"x.OGG", 2},   {"beat.669", 4},     {"a.mp", -1}, {"", -1},
        {"notes.txt", -1}, {"mod", 4},     {"readme.mp3x", -1}, {"A.YM", 3},  {"aym", -1},
    };
    for (const auto &c : cases) {
        PlayerCodec *codec = codec_for_file(c.name);
        if (c.record < 0) {
            EXPECT_EQ(codec, nullptr) << c.name;
            EXPECT_FALSE(codec_is_playable(c.name)) << c.name;
        } else {
            EXPECT_EQ(codec, &codec_registry[c.record]) << c.name;
            EXPECT_TRUE(codec_is_playable(c.name)) << c.name;
        }
    }
}

TEST(SuffixRule, FoldsOnlyLettersAndComparesThreeCharacters) {
    EXPECT_TRUE(suffix_matches("X.MOD", "mod"));
    EXPECT_TRUE(suffix_matches("x.mod", "MOD"));
    // The two characters are 0x40 and 0x60, as far apart as the two cases of a letter, so folding
    // by that bit alone would match them.
    EXPECT_FALSE(suffix_matches("x.mo@", "mo`"));  // '@' and '`' are not letters
    EXPECT_TRUE(suffix_matches("abc", "abc"));
    EXPECT_FALSE(suffix_matches("ab", "ab"));
}

TEST(RegistryChoice, TheLastMatchingRecordWins) {
    static const char *const first[] = {"abc", "xyz"};
    static const char *const second[] = {"xyz"};
    codec_count = 0;
    codec_set_suffixes(&codec_registry[0], first, 2);
    codec_set_suffixes(&codec_registry[1], second, 1);
    codec_count = 2;
    // Both records claim "xyz", so a search that stopped at the first match would return record 0
    // here.
    EXPECT_EQ(codec_for_file("a.xyz"), &codec_registry[1]);
    EXPECT_EQ(codec_for_file("a.abc"), &codec_registry[0]);
}

TEST(RegistryChoice, SuffixListsAreCutToFortyNineAndZeroTerminated) {
    const char *many[60];
    for (int i = 0; i < 60; i++) many[i] = "abc";
    PlayerCodec record;
    // The non-zero filling shows that the zeros checked below were written by codec_set_suffixes.
    memset(&record, 0x55, sizeof record);
    codec_set_suffixes(&record, many, 60);
    for (int i = 0; i < CODEC_SUFFIX_ENTRIES - 1; i++) EXPECT_STREQ(record.suffixes[i], "abc");
    for (char byte : record.suffixes[CODEC_SUFFIX_ENTRIES - 1]) EXPECT_EQ(byte, 0);

    static const char *const two[] = {"mod", ".xm"};
    // The record is reused while its entries still hold "abc" from the long list, so a shorter
    // list must clear what it does not fill.
    codec_set_suffixes(&record, two, 2);
    for (int i = 2; i < CODEC_SUFFIX_ENTRIES; i++)
        for (char byte : record.suffixes[i]) EXPECT_EQ(byte, 0) << "entry " << i;
}

}  // namespace
