// Whole-file reads through the file service: the size limit, the guard bytes
// and what a short read leaves, over files in a folder mapped as ms0:/.
#include "platform/file_read.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/services/host_faults.h"
#include "host/services/host_io.h"

namespace {

constexpr uint32_t kSize = 100;

// Gives each test a fresh folder mapped as ms0:/, with a 100-byte track.bin and an empty
// empty.bin.
class FileRead : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/sonavel-file-read-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Only the low 8 bits are kept: byte 36 is 253 and byte 37 is 260 - 256 = 4. No value
        // repeats within the 100 bytes, so shifted or repeated data shows.
        for (uint32_t i = 0; i < kSize; i++) bytes.push_back((unsigned char)(i * 7 + 1));
        write("track.bin", bytes);
        write("empty.bin", {});
        ASSERT_TRUE(host_set_ms0_root(dir.c_str()));
    }
    void TearDown() override {
        // Runs even when an ASSERT ended the test early, so an armed fault does not reach the next
        // one.
        host_faults_clear();
        unlink((dir + "/track.bin").c_str());
        unlink((dir + "/empty.bin").c_str());
        // Removes only an empty folder, so a test that adds a file of its own has to unlink it.
        rmdir(dir.c_str());
    }
    void write(const char *name, const std::vector<unsigned char> &content) {
        FILE *file = fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        if (!content.empty()) fwrite(content.data(), 1, content.size(), file);
        fclose(file);
    }
    void arm(const char *spec) {
        HostFault fault;
        std::string error;
        ASSERT_TRUE(host_fault_parse(spec, &fault, &error)) << error;
        host_faults_install({fault});
    }
    std::string dir;
    std::vector<unsigned char> bytes;
};

TEST_F(FileRead, SizeLimitAndGuardBytes) {
    // The limit is inclusive and does not count guard bytes: 100 bytes with 8 guard bytes pass a
    // limit of 100, and a limit of 99 refuses them. An empty file passes even a limit of 0.
    const struct {
        const char *path;
        FileReadOptions options;
        FileReadResult result;
        uint32_t size;
    } cases[] = {
        {"ms0:/track.bin", {kSize, 8, false}, FILE_READ_OK, kSize},
        {"ms0:/track.bin", {kSize, 0, true}, FILE_READ_OK, kSize},
        {"ms0:/track.bin", {kSize - 1, 8, true}, FILE_READ_TOO_LARGE, 0},
        {"ms0:/empty.bin", {kSize, 8, false}, FILE_READ_OK, 0},
        {"ms0:/empty.bin", {0, 0, false}, FILE_READ_OK, 0},
        {"ms0:/missing.bin", {kSize, 8, true}, FILE_READ_NOT_OPENED, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.options.max_size) +
                     " guard " + std::to_string(c.options.guard_bytes));
        // Starts with a junk pointer and size, so a failed read that leaves the block untouched is
        // noticed.
        FileBlock block = {(unsigned char *)1, 1};
        ASSERT_EQ(read_whole_file(c.path, c.options, &block), c.result);
        EXPECT_EQ(block.size, c.size);
        if (c.result != FILE_READ_OK) {
            EXPECT_EQ(block.data, nullptr);
            continue;
        }
        // Holds for the empty file without guard bytes too: success means a non-null block, which
        // the caller frees.
        ASSERT_NE(block.data, nullptr);
        for (uint32_t i = 0; i < c.size; i++) ASSERT_EQ(block.data[i], bytes[i]) << i;
        for (uint32_t i = 0; i < c.options.guard_bytes; i++)
            EXPECT_EQ(block.data[c.size + i], 0) << "guard byte " << i;
        free(block.data);
    }
}

// Sizes past what 31 and 32 bits hold (sparse files): opened and measured
// with 64-bit offsets and refused as too large, never taken for the small size
// left after dropping the high bits.
TEST_F(FileRead, FilesPastTwoAndFourGigabytesAreTooLarge) {
    std::string big = dir + "/big.bin";
    for (uint64_t size : {(1ull << 31) + kSize, (1ull << 32) + kSize}) {
        SCOPED_TRACE(size);
        // Opening with "wb" cuts the file back to 100 bytes before it is grown to the next size.
        write("big.bin", bytes);
        // By the shell's tool, so the test's own offsets need not be 64-bit.
        std::string grow = "truncate -s " + std::to_string(size) + " '" + big + "'";
        if (system(grow.c_str()) != 0) GTEST_SKIP() << "no sparse files here";
        FileBlock block = {(unsigned char *)1, 1};
        // 2^31 + 100 lies below this limit of 2^32 - 1, so the limit alone does not explain its
        // refusal.
        EXPECT_EQ(read_whole_file("ms0:/big.bin", {UINT32_MAX, 8, false}, &block),
                  FILE_READ_TOO_LARGE);
        EXPECT_EQ(block.data, nullptr);
        EXPECT_EQ(block.size, 0u);
    }
    unlink(big.c_str());
}

TEST_F(FileRead, ShortReadIsZeroFilledOrRefused) {
    for (const char *spec : {"read:track.bin@40", "read-stop:track.bin@40"}) {
        SCOPED_TRACE(spec);
        arm(spec);
        FileBlock block;
        ASSERT_EQ(read_whole_file("ms0:/track.bin", {kSize, 4, true}, &block), FILE_READ_OK);
        // The size stays that of the file, 100, although only 40 bytes arrived.
        ASSERT_EQ(block.size, kSize);
        for (uint32_t i = 0; i < 40; i++) ASSERT_EQ(block.data[i], bytes[i]) << i;
        // Covers the 60 bytes that were not read and the 4 guard bytes after them.
        for (uint32_t i = 40; i < kSize + 4; i++) ASSERT_EQ(block.data[i], 0) << i;
        free(block.data);

        // The same fault is still armed for this second read; only the last option differs, and it
        // turns the short read into an error.
        EXPECT_EQ(read_whole_file("ms0:/track.bin", {kSize, 4, false}, &block), FILE_READ_SHORT);
        EXPECT_EQ(block.data, nullptr);
        EXPECT_EQ(block.size, 0u);
        host_faults_clear();
    }
}

}  // namespace
