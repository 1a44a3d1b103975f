// The sound capture at the end of a run: the exit writes it out while other
// threads may still hand over sound (a process of its own: the back end opens
// once per process).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/services/host_audio.h"
#include "host/services/host_clock.h"
#include "host/services/kernel.h"
#include "host/sound/host_sound.h"

namespace {

void write_block(const std::vector<int16_t> &block) {
    HostKernelLock lock(host_kernel_mutex());
    host_audio_sink_write_locked(block.data(), (unsigned)block.size() / 2);
}

TEST(SoundCapture, SoundHandedOverAfterTheExitFlushIsDropped) {
    host_clock_set_mode(HOST_CLOCK_VIRTUAL);  // no pump thread: this test hands the sound over
    char folder[] = "/tmp/sonavel-capture-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/sound.wav";
    std::string error;
    ASSERT_TRUE(host_sound_open("wav:" + path, &error)) << error;

    std::vector<int16_t> block(2048, 1000);
    write_block(block);
    host_audio_flush();
    write_block(block);  // wrote into the closed file

    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 44 + 4096);
    unlink(path.c_str());
    rmdir(folder);
}

}  // namespace
