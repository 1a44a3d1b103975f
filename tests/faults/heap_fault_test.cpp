// The heap running short, through the allocator the program itself uses
// (malloc and calloc wrapped, as in the sonavel program): each codec that
// takes a large block says "Error allocing" or its library's words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_test.h"
#include "host/services/host_faults.h"
#include "tools/render/render.h"

namespace {

RenderOutcome render_short_of_memory(const std::string &path, const std::string &heap_fault) {
    HostFault fault;
    std::string error;
    EXPECT_TRUE(host_fault_parse(heap_fault, &fault, &error)) << error;
    host_faults_install({fault});
    RenderRequest request;
    request.blocks = 4;
    RenderOutcome outcome = render_file(path.c_str(), request, nullptr);
    host_faults_clear();
    return outcome;
}

using HeapFault = FaultTest;

// The 410760-byte wave bank cannot be had: the song is refused, and once
// memory is back the next track's init builds the bank and it plays.
TEST_F(HeapFault, AhxWaveBankThatCannotBeAllocatedRefusesUntilMemoryIsBack) {
    RenderOutcome refused = render_short_of_memory(files.ahx, "heap:400000");
    EXPECT_FALSE(refused.loaded);
    EXPECT_EQ(refused.console_text, "Error allocing\n");

    RenderRequest request;
    request.blocks = 4;
    RenderOutcome played = render_file(files.ahx.c_str(), request, nullptr);
    EXPECT_TRUE(played.loaded) << played.console_text;
    EXPECT_EQ(played.blocks_rendered, 4);
}

// The whole file's block: MP3 says "Error allocing"; the module codec gives
// the library's out-of-memory report.
TEST_F(HeapFault, FileBlockThatCannotBeAllocatedRefusesTheTrack) {
    RenderOutcome mp3 = render_short_of_memory(files.mp3, "heap:60000");
    EXPECT_FALSE(mp3.loaded);
    EXPECT_EQ(mp3.console_text, "Error allocing\n");

    RenderOutcome module = render_short_of_memory(files.mod, "heap:1000");
    EXPECT_FALSE(module.loaded);
    EXPECT_EQ(module.console_text, "_mm_critical 0\n_mm_errno 2\nOut of memory\n");
}

}  // namespace
