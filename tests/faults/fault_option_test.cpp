// The --fault forms, and what an armed read fault does to the file service.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "host/services/host_faults.h"
#include "host/services/host_io.h"
#include "sce/errors.h"
#include "sce/io.h"

namespace {

TEST(FaultOption, ParsesEachForm) {
    HostFault fault;
    std::string error;
    ASSERT_TRUE(host_fault_parse("read:a@b.ogg@10%-2000", &fault, &error)) << error;
    EXPECT_EQ(fault.kind, HOST_FAULT_READ);
    EXPECT_EQ(fault.name, "a@b.ogg");
    EXPECT_TRUE(fault.from.percent);
    EXPECT_EQ(fault.from.value, 10);
    EXPECT_FALSE(fault.to_end);
    EXPECT_EQ(fault.to.value, 2000);

    ASSERT_TRUE(host_fault_parse("read-stop:.mp3@4096", &fault, &error)) << error;
    EXPECT_EQ(fault.kind, HOST_FAULT_READ_STOP);
    EXPECT_EQ(fault.from.value, 4096);

    ASSERT_TRUE(host_fault_parse("folder:PSP/MUSIC/x//", &fault, &error)) << error;
    EXPECT_EQ(fault.kind, HOST_FAULT_FOLDER);
    EXPECT_EQ(fault.name, "PSP/MUSIC/x");

    ASSERT_TRUE(host_fault_parse("audio-reserve", &fault, &error)) << error;
    EXPECT_EQ(fault.first_failing_call, 1);
    ASSERT_TRUE(host_fault_parse("audio-reserve:3", &fault, &error)) << error;
    EXPECT_EQ(fault.first_failing_call, 3);

    ASSERT_TRUE(host_fault_parse("heap:410760", &fault, &error)) << error;
    EXPECT_EQ(fault.kind, HOST_FAULT_HEAP);
    EXPECT_EQ(fault.smallest_refused, 410760u);
}

TEST(FaultOption, RefusesBadFormsWithAMessage) {
    for (const char *spec :
         {"", "read", "read:x", "read:@5", "read:x@", "read:x@101%", "read:x@20-10", "read:x@5-5",
          "read:x@-5", "read-stop:x", "folder:", "audio-reserve:0", "audio-reserve:x", "heap:0",
          "heap:", "heap:99999999999999999999", "crash"}) {
        HostFault fault;
        std::string error;
        EXPECT_FALSE(host_fault_parse(spec, &fault, &error)) << spec;
        EXPECT_NE(error.find("--fault"), std::string::npos) << spec << ": " << error;
    }
}

// "From the Nth call on": the calls before it are granted, every later one
// fails, and a new install counts afresh.
TEST(FaultOption, ReservationsFailFromTheNthCallOn) {
    HostFault fault;
    std::string error;
    ASSERT_TRUE(host_fault_parse("audio-reserve:3", &fault, &error)) << error;
    for (int round = 0; round < 2; round++) {
        host_faults_install({fault});
        EXPECT_FALSE(host_fault_reserve_fails());
        EXPECT_FALSE(host_fault_reserve_fails());
        EXPECT_TRUE(host_fault_reserve_fails());
        EXPECT_TRUE(host_fault_reserve_fails());
    }
    host_faults_clear();
    EXPECT_FALSE(host_fault_reserve_fails());
}

class ReadFaultService : public ::testing::Test {
  protected:
    // A memory stick of this process's own: tests run in parallel.
    void SetUp() override {
        std::string pattern = std::string(SONAVEL_BINARY_DIR) + "/tests/faults/stick-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder = pattern;
        FILE *out = fopen((folder + "/hundred.bin").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        for (int i = 0; i < 100; i++) fputc(i, out);
        fclose(out);
        ASSERT_TRUE(host_set_ms0_root(folder.c_str()));
    }
    void TearDown() override {
        host_faults_clear();
        if (!folder.empty()) {
            EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
        }
    }
    void arm(const char *spec) {
        HostFault fault;
        std::string error;
        ASSERT_TRUE(host_fault_parse(spec, &fault, &error)) << error;
        host_faults_install({fault});
    }
    std::string folder;
    unsigned char bytes[100] = {};
};

// Bytes before the bad range come as a short read, a read inside it fails,
// and past it the file reads again.
TEST_F(ReadFaultService, BadRangeCutsReadsShortAndFailsInsideIt) {
    arm("read:hundred.bin@10%-20");
    SceUID fd = sceIoOpen("ms0:/hundred.bin", PSP_O_RDONLY, 0);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(sceIoRead(fd, bytes, 50), 10);
    EXPECT_EQ(bytes[9], 9);
    EXPECT_EQ(sceIoRead(fd, bytes, 50), SCE_ERROR_IO);
    EXPECT_EQ(sceIoLseek32(fd, 15, PSP_SEEK_SET), 15);
    EXPECT_EQ(sceIoRead(fd, bytes, 1), SCE_ERROR_IO);
    EXPECT_EQ(sceIoLseek32(fd, 20, PSP_SEEK_SET), 20);
    EXPECT_EQ(sceIoRead(fd, bytes, 100), 80);
    EXPECT_EQ(bytes[0], 20);
    sceIoClose(fd);

    // Other files, and the same file once the fault is cleared, read whole.
    host_faults_clear();
    fd = sceIoOpen("ms0:/hundred.bin", PSP_O_RDONLY, 0);
    EXPECT_EQ(sceIoRead(fd, bytes, 100), 100);
    sceIoClose(fd);
}

// A file that stops reading: it delivers its share wherever it is read from,
// then fails even after a seek back; opening it again starts afresh.
TEST_F(ReadFaultService, ReadStopFailsEveryReadOnceTheShareIsDelivered) {
    arm("read-stop:.bin@30");
    SceUID fd = sceIoOpen("ms0:/hundred.bin", PSP_O_RDONLY, 0);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(sceIoLseek32(fd, 80, PSP_SEEK_SET), 80);
    EXPECT_EQ(sceIoRead(fd, bytes, 10), 10);
    EXPECT_EQ(sceIoLseek32(fd, 0, PSP_SEEK_SET), 0);
    EXPECT_EQ(sceIoRead(fd, bytes, 50), 20);
    EXPECT_EQ(sceIoRead(fd, bytes, 1), SCE_ERROR_IO);
    EXPECT_EQ(sceIoLseek32(fd, 0, PSP_SEEK_SET), 0);
    EXPECT_EQ(sceIoRead(fd, bytes, 1), SCE_ERROR_IO);
    sceIoClose(fd);
    fd = sceIoOpen("ms0:/hundred.bin", PSP_O_RDONLY, 0);
    EXPECT_EQ(sceIoRead(fd, bytes, 100), 30);
    sceIoClose(fd);
}

// The folder named, however its path is written, and no other.
TEST_F(ReadFaultService, FolderFaultFailsOnlyTheNamedFolder) {
    ASSERT_EQ(system(("mkdir -p '" + folder + "/sub' '" + folder + "/other'").c_str()), 0);
    arm("folder:/sub");
    EXPECT_EQ(sceIoDopen("ms0:/sub"), SCE_ERROR_IO);
    EXPECT_EQ(sceIoDopen("ms0:/sub/"), SCE_ERROR_IO);
    for (const char *path : {"ms0:/", "ms0:/other"}) {
        SceUID dir = sceIoDopen(path);
        EXPECT_GT(dir, 0) << path;
        sceIoDclose(dir);
    }
}

}  // namespace
