// When the wave bank cannot be allocated, the codec refuses
// to load instead of playing from tables that do not exist. Its own program,
// because the tables are built only once per run.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "ahx/ahx_entry.h"
#include "ahx/ahx_tables.h"
#include "ahx_test_support.h"
#include "host/services/host_io.h"
#include "shell/codec_registry.h"
#include "support/codec_driver.h"

namespace {

int allocations_left = 0;

void *failing_allocate(size_t size) {
    if (allocations_left <= 0) return nullptr;
    allocations_left--;
    return malloc(size);
}

TEST(AhxTablesOutOfMemory, LoadRefusesUntilTheTablesExist) {
    ahx_test_capture_console();
    std::string folder = std::string(SONAVEL_BINARY_DIR) + "/tests/ahx";
    ASSERT_TRUE(host_set_ms0_root(folder.c_str()));
    std::vector<uint8_t> bytes = ahx_test_one_note_song(ahx_test_tone(1)).bytes();
    FILE *file = fopen((folder + "/alloc_test.ahx").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);

    PlayerCodec codec;
    fill_ahx_codec(&codec);
    // The bank cannot be had, twice: a failed build is tried again.
    for (int attempt : {0, 1}) {
        SCOPED_TRACE(attempt);
        allocations_left = 0;
        ahx_table_allocate = failing_allocate;
        codec.init(0);
        EXPECT_EQ(ahx_tables.wave_bank, nullptr);
        ahx_test_take_console_text();
        EXPECT_EQ(codec.load("ms0:/alloc_test.ahx"), 0);
        EXPECT_EQ(ahx_test_take_console_text(), "Error allocing\n");
        fixtures::CodecDriver::codec_block();
        codec.play();
        EXPECT_TRUE(fixtures::is_silent(fixtures::CodecDriver::codec_block()));
    }
    // Memory back: the next init builds the tables and the song loads.
    ahx_table_allocate = malloc;
    codec.init(0);
    ASSERT_NE(ahx_tables.wave_bank, nullptr);
    EXPECT_EQ(codec.load("ms0:/alloc_test.ahx"), 1);
    codec.stop();
    codec.end();
}

}  // namespace
