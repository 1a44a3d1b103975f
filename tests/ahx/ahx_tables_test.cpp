// The wave bank, the volume table and the constant tables.
#include "ahx/ahx_tables.h"

#include <gtest/gtest.h>

#include <vector>

#include "ahx_test_support.h"
#include "sha256.h"

namespace {

// Widens each signed byte to int, so that a failed comparison prints numbers rather than
// characters.
std::vector<int> samples(const int8_t *start, int count) {
    return std::vector<int>(start, start + count);
}

const int8_t *block(int number) {
    return ahx_tables.wave_bank + number * AHX_WAVE_BLOCK_SIZE;
}
const int8_t *plain() {
    return block(AHX_UNFILTERED_BLOCK);
}

// One hash covers every byte of the bank, so a single changed sample fails here. The tests below
// check chosen samples by value, which helps to place such a change.
TEST(AhxTables, WholeBankHasTheKnownDigest) {
    ahx_test_prepare();
    Sha256 digest;
    digest.add(ahx_tables.wave_bank, AHX_WAVE_BANK_SIZE);
    EXPECT_EQ(digest.hex(), "f3ef02abc8856ed052d3a18bd75c560a0378b9d3baa85cbaa176e60b24453d7c");
}

TEST(AhxTables, TrianglesAndSawtoothsOfTheStatedShapes) {
    ahx_test_prepare();
    const int8_t *triangles = plain() + AHX_TRIANGLE_AREA;
    const int8_t *sawtooths = plain() + AHX_SAWTOOTH_AREA;
    // wave_offsets[code] is where the wave of 4 << code samples starts within its area: code 0 has
    // 4 samples, code 2 has 16.
    EXPECT_EQ(samples(triangles + wave_offsets[0], 4), (std::vector<int>{0, 127, 0, -128}));
    EXPECT_EQ(samples(triangles + wave_offsets[1], 8),
              (std::vector<int>{0, 64, 127, 64, 0, -64, -128, -64}));
    EXPECT_EQ(
        samples(triangles + wave_offsets[2], 16),
        (std::vector<int>{0, 32, 64, 96, 127, 96, 64, 32, 0, -32, -64, -96, -128, -96, -64, -32}));
    // A sawtooth climbs from -128 by the whole part of 255 / (length - 1). With 4 samples the step
    // is 85 and the end 127; with 8 it is 36, so the wave stops at 124.
    EXPECT_EQ(samples(sawtooths + wave_offsets[0], 4), (std::vector<int>{-128, -43, 42, 127}));
    EXPECT_EQ(samples(sawtooths + wave_offsets[1], 8),
              (std::vector<int>{-128, -92, -56, -20, 16, 52, 88, 124}));
    // By the same rule 32 samples rise in steps of 8 and end at -128 + 31 * 8 = 120.
    struct {
        int code, length, last;
    } ends[] = {{3, 32, 120}, {4, 64, 124}, {5, 128, 126}};
    for (const auto &end : ends) {
        SCOPED_TRACE(end.length);
        EXPECT_EQ(sawtooths[wave_offsets[end.code]], -128);
        EXPECT_EQ(sawtooths[wave_offsets[end.code] + end.length - 1], end.last);
    }
}

TEST(AhxTables, SquaresHaveTheirLastTwoKSamplesHigh) {
    ahx_test_prepare();
    for (int k : {1, 17, 32}) {
        SCOPED_TRACE(k);
        // The squares are stored from k = 1 up. For k = 17 this skips 16 squares and finds 94 low
        // samples, then 34 high ones.
        const int8_t *square = plain() + AHX_SQUARE_AREA + (k - 1) * AHX_SQUARE_LENGTH;
        int low = 0;
        while (low < AHX_SQUARE_LENGTH && square[low] == -128) low++;
        EXPECT_EQ(low, 128 - 2 * k);
        for (int i = low; i < AHX_SQUARE_LENGTH; i++) ASSERT_EQ(square[i], 127) << i;
    }
}

TEST(AhxTables, NoiseAndFilteredBlocksStartAsStated) {
    ahx_test_prepare();
    EXPECT_EQ(samples(plain() + AHX_NOISE_AREA, 8),
              (std::vector<int>{33, 127, 97, 127, -75, 127, 17, 75}));
    EXPECT_EQ(samples(block(31), 4), (std::vector<int>{0, 127, 0, -128}));
    EXPECT_EQ(samples(block(0), 4), (std::vector<int>{2, 3, 3, 3}));
    EXPECT_EQ(samples(block(32), 4), (std::vector<int>{-1, 126, -14, -128}));
}

// An entry is volume * sample / 64 without its fraction: 32 * -3 / 64 is -1.5 and gives -1, where
// an arithmetic right shift would give -2.
TEST(AhxTables, VolumeTableTruncatesTowardZero) {
    ahx_test_prepare();
    struct {
        int volume, sample, expected;
    } cases[] = {{1, -1, 0},       {1, 1, 0},    {64, -128, -128}, {64, 127, 127},
                 {63, -128, -126}, {32, -3, -1}, {0, 127, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(ahx_tables.volume_table[c.volume][c.sample + 128], c.expected)
            << c.volume << " x " << c.sample;
    }
}

TEST(AhxTables, VibratoTableMirrorsItsFirstQuarter) {
    EXPECT_EQ(vibrato_table[16], 255);
    EXPECT_EQ(vibrato_table[48], -255);
    // With i = 4, entry 28 must equal entry 4 and entry 36 must be its negative.
    for (int i = 1; i < 16; i++) {
        EXPECT_EQ(vibrato_table[32 - i], vibrato_table[i]);
        EXPECT_EQ(vibrato_table[32 + i], -vibrato_table[i]);
    }
}

}  // namespace
