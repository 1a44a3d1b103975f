// `--memory BYTES`: the form of the option, the bound as the wrapped allocator
// keeps it, and the codecs refusing what does not fit.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "codecs/ogg/ogg_links.h"
#include "codecs/ogg/ogg_stream_end.h"
#include "fault_test.h"
#include "host/run/host_memory.h"
#include "support/fixtures.h"
#include "tools/render/render.h"
#include "ym_writer.h"

namespace {

// Kept where the compiler cannot see them unused, so no allocation is dropped.
void *volatile kept[3];

TEST(MemoryOption, ReadsBytesAndUnitsOf1024) {
    const struct {
        const char *text;
        size_t bytes;
    } cases[] = {
        {"1", 1},
        {"410760", 410760},
        {"24M", 24u * 1024 * 1024},
        {"24m", 24u * 1024 * 1024},
        {"512K", 512u * 1024},
        {"1G", 1024u * 1024 * 1024},
    };
    for (const auto &c : cases) {
        size_t bytes = 0;
        std::string error;
        EXPECT_TRUE(host_memory_parse(c.text, &bytes, &error)) << c.text << ": " << error;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
}

TEST(MemoryOption, RefusesBadFormsWithAMessage) {
    for (const char *text : {"", "0", "0M", "M", "24x", "24MB", "-1", " 24M", "1.5M",
                             "99999999999999999999", "17179869184G"}) {
        size_t bytes = 7;
        std::string error;
        EXPECT_FALSE(host_memory_parse(text, &bytes, &error)) << text;
        EXPECT_NE(error.find("--memory"), std::string::npos) << text;
        EXPECT_EQ(bytes, 7u) << text;
    }
}

class MemoryBound : public FaultTest {
  protected:
    void TearDown() override {
        for (void *&block : const_cast<void *(&)[3]>(kept)) {
            free(block);
            block = nullptr;
        }
        host_memory_set_limit(SIZE_MAX);
        FaultTest::TearDown();
    }
    // A bound that leaves room for `room` more bytes than are held now.
    static void leave_room(size_t room) { host_memory_set_limit(host_memory_in_use() + room); }
};

// Blocks fit while their total stays within the bound; freeing one makes room
// again; calloc and a growing realloc are held to the same total, and a realloc
// that cannot grow leaves the block as it was.
TEST_F(MemoryBound, HoldsTheTotalOfEveryKindOfBlock) {
    leave_room(100000);
    kept[0] = malloc(60000);
    ASSERT_NE(kept[0], nullptr);
    EXPECT_EQ(malloc(60000), nullptr);
    EXPECT_EQ(calloc(600, 100), nullptr);
    free(kept[0]);
    kept[0] = calloc(600, 100);
    ASSERT_NE(kept[0], nullptr);

    memset(kept[0], 0x5A, 60000);
    EXPECT_EQ(realloc(kept[0], 120000), nullptr);
    for (size_t i = 0; i < 60000; i += 997)
        ASSERT_EQ(static_cast<unsigned char *>(kept[0])[i], 0x5A) << i;
    void *smaller = realloc(kept[0], 20000);
    ASSERT_NE(smaller, nullptr);
    kept[0] = smaller;
    kept[1] = malloc(60000);
    EXPECT_NE(kept[1], nullptr) << "shrinking gave the room back";
    EXPECT_LE(host_memory_in_use(), host_memory_limit());
}

// A block counts for what the allocator really gives, its rounding included:
// one byte less room than that is refused, and the refusal holds nothing.
TEST_F(MemoryBound, ABlockCountsWithItsRounding) {
    kept[0] = malloc(60000);
    ASSERT_NE(kept[0], nullptr);
    size_t usable = malloc_usable_size(kept[0]);
    free(kept[0]);
    kept[0] = nullptr;
    size_t before = host_memory_in_use();
    leave_room(usable - 1);
    EXPECT_EQ(malloc(60000), nullptr);
    EXPECT_EQ(host_memory_in_use(), before);
    kept[0] = malloc(59000);
    ASSERT_NE(kept[0], nullptr);
    EXPECT_GE(host_memory_in_use() - before, 59000u);
    EXPECT_LE(host_memory_in_use(), host_memory_limit());
    free(kept[0]);
    kept[0] = nullptr;
    EXPECT_EQ(host_memory_in_use(), before);
}

// What each codec refuses when its memory is not there, in its own words; the
// bound lifted, the same files play.
TEST_F(MemoryBound, CodecsRefuseTracksThatDoNotFit) {
    const struct {
        const std::string &path;
        size_t room;
        const char *text;
    } cases[] = {
        {files.ahx, 300 * 1024, "Error allocing\n"},  // the 410760-byte wave bank
        {files.mp3, 16 * 1024, "Error allocing\n"},   // the whole file, read at load
    };
    RenderRequest request;
    request.blocks = 4;
    for (const auto &c : cases) {
        leave_room(c.room);
        RenderOutcome refused = render_file(c.path.c_str(), request, nullptr);
        EXPECT_FALSE(refused.loaded) << c.path;
        EXPECT_EQ(refused.console_text, c.text) << c.path;
        host_memory_set_limit(SIZE_MAX);
        RenderOutcome played = render_file(c.path.c_str(), request, nullptr);
        EXPECT_TRUE(played.loaded) << c.path << ": " << played.console_text;
        EXPECT_EQ(played.blocks_rendered, 4) << c.path;
    }
}

// Little-endian fields for the XM file below.
void put_le(std::vector<unsigned char> *bytes, uint32_t value, int size) {
    for (int b = 0; b < size; b++) bytes->push_back((unsigned char)(value >> (8 * b)));
}

// An XM module of one empty pattern and one instrument whose 8-bit sample of
// `sample_bytes` zeros makes the file that long (the zeros left to the file
// system as a hole).
bool write_xm(const std::string &path, uint32_t sample_bytes) {
    std::vector<unsigned char> x;
    const char *id = "Extended Module: ";
    x.insert(x.end(), id, id + 17);
    x.resize(x.size() + 20, ' ');  // module name
    x.push_back(0x1A);
    x.resize(x.size() + 20, ' ');  // tracker name
    put_le(&x, 0x0104, 2);
    put_le(&x, 276, 4);  // header size, from here
    for (uint32_t field : {1u, 0u, 2u, 1u, 1u, 1u, 6u, 125u}) put_le(&x, field, 2);
    x.resize(x.size() + 256, 0);  // order table: pattern 0
    put_le(&x, 9, 4);             // pattern: header length, packing, one row
    x.push_back(0);
    put_le(&x, 1, 2);
    put_le(&x, 2, 2);  // packed data: two empty notes
    x.push_back(0x80);
    x.push_back(0x80);
    size_t instrument = x.size();
    put_le(&x, 263, 4);
    x.resize(x.size() + 22, ' ');  // instrument name
    x.push_back(0);
    put_le(&x, 1, 2);   // one sample
    put_le(&x, 40, 4);  // sample header size
    x.resize(instrument + 263, 0);
    put_le(&x, sample_bytes, 4);  // length, loop start, loop length
    put_le(&x, 0, 4);
    put_le(&x, 0, 4);
    x.push_back(64);  // volume, finetune, type (8-bit, no loop), panning, note, reserved
    x.push_back(0);
    x.push_back(0);
    x.push_back(128);
    x.push_back(0);
    x.push_back(0);
    x.resize(x.size() + 22, ' ');  // sample name
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = fwrite(x.data(), 1, x.size(), file) == x.size() &&
                   ftruncate(fileno(file), (off_t)(x.size() + sample_bytes)) == 0;
    return fclose(file) == 0 && written;
}

// `links` copies of one Ogg stream, each with a serial number of its own,
// joined end to end as cat joins files.
std::vector<unsigned char> chain_of(const std::vector<unsigned char> &link, int links) {
    std::vector<unsigned char> chained;
    for (int l = 0; l < links; l++) {
        size_t start = chained.size();
        chained.insert(chained.end(), link.begin(), link.end());
        for (size_t at = start; at + 27 <= chained.size();) {
            unsigned char *page = &chained[at];
            size_t length = 27 + page[26];
            for (int n = 0; n < page[26]; n++) length += page[27 + n];
            for (int b = 0; b < 4; b++) page[14 + b] = (unsigned char)((0xC4A1u + l) >> (8 * b));
            uint32_t crc = ogg_page_checksum(page, length);
            for (int b = 0; b < 4; b++) page[22 + b] = (unsigned char)(crc >> (8 * b));
            at += length;
        }
    }
    return chained;
}

// A YM5! song of `frames` frames, LHA packed: one member of 16 bytes a frame
// (and its header).
bool write_packed_ym(const std::string &path, uint32_t frames) {
    YmWriterSong song;
    song.frames.assign(frames, ym_frame_silent());
    std::vector<uint8_t> member = ym_writer_build(song);
    return fixtures::write_bytes(path, ym_writer_pack(member, "big.ym"));
}

// The console's 24 MB, with every block counted (the libraries' own): tracks
// far larger than that are refused in their codec's words, without a crash,
// where they used to load with the libraries' blocks uncounted.
TEST_F(MemoryBound, TracksLargerThanTheConsolesMemoryAreRefused) {
    using namespace fixtures;
    std::string scratch = scratch_dir(SONAVEL_BINARY_DIR "/tests");
    std::string xm = scratch + "/64 MB.xm", ogg = scratch + "/chain.ogg",
                ym = scratch + "/16 MiB member.ym";
    ASSERT_TRUE(write_xm(xm, 64u << 20));
    std::string link_wav = scratch + "/link.wav", link_ogg = scratch + "/link.ogg";
    // Six channels: libvorbis's largest setup, about 135 KB of Tremor's a link
    // on x86-64 and 77 KB with 32-bit pointers, so the most links a chain may
    // have (300 of them take 23 MB on MIPS) need more than 24 MB on both.
    ASSERT_TRUE(write_wav(link_wav, 44100, 6, sine(44100, 6, 0.1, 440, 8000)));
    ASSERT_TRUE(run("oggenc -Q -o " + quote(link_ogg) + " " + quote(link_wav)));
    ASSERT_TRUE(write_bytes(ogg, chain_of(read_bytes(link_ogg), OGG_MOST_LINKS)));
    // A member of 16 MiB less a few bytes, stored: the largest file the YM
    // codec reads (16 MiB) holds it with the archive's header.
    ASSERT_TRUE(write_packed_ym(ym, ((16u << 20) - 256) / 16));
    ASSERT_LE(read_bytes(ym).size(), 16u << 20);

    const struct {
        const std::string &path;
        const char *text;
        bool borrows;  // Tremor's blocks are lent over the bound, then freed
    } cases[] = {
        {xm, "Out of memory\n", false},
        {ogg, "Not enough memory to open the Ogg stream.\n", true},
        {ym, "Error allocing\n", false},
    };
    RenderRequest request;
    request.blocks = 4;
    for (const auto &c : cases) {
        size_t before = host_memory_in_use();
        host_memory_set_limit(24u << 20);
        RenderOutcome refused = render_file(c.path.c_str(), request, nullptr);
        host_memory_set_limit(SIZE_MAX);
        EXPECT_FALSE(refused.loaded) << c.path;
        EXPECT_NE(refused.console_text.find(c.text), std::string::npos)
            << c.path << ": " << refused.console_text;
        // What Tremor was lent is all given back.
        if (c.borrows) {
            EXPECT_EQ(host_memory_in_use(), before) << c.path;
        }
    }
    for (const std::string &path : {xm, ogg, ym, link_wav, link_ogg}) unlink(path.c_str());
}

}  // namespace
