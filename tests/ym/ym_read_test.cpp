// The file readers on fixtures from the YM writer: every variant, packed and
// plain, the damage real collections hold, and refusals.
#include <gtest/gtest.h>

#include "ym/ym_lha.h"
#include "ym/ym_song.h"
#include "ym_writer.h"

namespace {

// Frames whose register bytes tell frame and register apart.
std::vector<YmFrame> numbered_frames(int count) {
    // The byte is f * 16 + r, so frame 2, register 3 holds 35. From frame 16 on the value passes
    // 255 and the bytes repeat from frame 0, so a test that compares them with the plain sum has
    // to stay at 16 frames or fewer.
    std::vector<YmFrame> frames(count);
    for (int f = 0; f < count; f++)
        for (int r = 0; r < 16; r++) frames[f][r] = uint8_t(f * 16 + r);
    return frames;
}

// Passes on the result of ym_song_read: null for success, otherwise the refusal text. The default
// name has a folder and an extension, like a real path.
const char *read(const std::vector<uint8_t> &bytes, YmSong *song,
                 const char *name = "dir/tune.ym") {
    return ym_song_read(bytes.data(), bytes.size(), name, song);
}

// These nine digits are the customary check input for CRC algorithms, and 0xBB3D is the known
// result for the ARC variant. A wrong polynomial, bit order or start value would show up here
// before it makes the archive tests fail.
TEST(YmRead, ArcCrcCheckValue) {
    const char *text = "123456789";
    EXPECT_EQ(ym_lha_crc16(reinterpret_cast<const uint8_t *>(text), 9), 0xBB3D);
}

TEST(YmRead, EveryRegisterDumpVariantGivesItsFrames) {
    struct Case {
        const char *id;
        bool interleaved;
        int registers;
        const char *type;
    } cases[] = {
        {"YM2!", true, 14, "YM 2"}, {"YM3!", true, 14, "YM 3"},  {"YM3b", true, 14, "YM 3b (loop)"},
        {"YM5!", true, 16, "YM 5"}, {"YM5!", false, 16, "YM 5"}, {"YM6!", true, 16, "YM 6"},
    };
    for (const Case &c : cases) {
        for (bool packed : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.id << (c.interleaved ? " interleaved" : "")
                                            << (packed ? " packed" : ""));
            YmWriterSong w;
            w.id = c.id;
            // Nine frames keep the largest byte at 8 * 16 + 15 = 143, so the comparison below
            // needs no wrapping.
            w.frames = numbered_frames(9);
            w.interleaved = c.interleaved;
            w.loop_frame = 4;
            std::vector<uint8_t> bytes = ym_writer_build(w);
            // The name inside the archive has no YM extension, so a reader that relied on it would
            // fail here.
            if (packed) bytes = ym_writer_pack(bytes, "ANY.BIN");
            YmSong song;
            ASSERT_EQ(read(bytes, &song), nullptr);
            EXPECT_STREQ(song.type_name, c.type);
            ASSERT_EQ(song.frame_count, 9u);
            // song.frames is one flat array with 16 bytes a frame in playing order, whichever way
            // the file stored them. Variants with 14 registers must leave the last two at zero:
            // for YM3!, frame 2 gives 45 in register 13 and 0 in register 14.
            for (int f = 0; f < 9; f++)
                for (int r = 0; r < 16; r++)
                    EXPECT_EQ(song.frames[f * 16 + r], r < c.registers ? f * 16 + r : 0);
            // The writer is given loop frame 4 for all variants, but YM2! and YM3! must still come
            // back with 0. The id decides for YM3b, because its 14 registers don't set it apart
            // from those two.
            bool has_loop = std::string(c.id) == "YM3b" || c.registers == 16;
            EXPECT_EQ(song.loop_frame, has_loop ? 4u : 0u);
        }
    }
}

TEST(YmRead, HeaderFieldsAndTextsOfYm5AndYm6) {
    YmWriterSong w;
    w.id = "YM6!";
    w.frames = numbered_frames(100);
    w.clock = 1773400;
    w.frame_rate = 60;
    // Control characters turn into spaces one for one, which is why two spaces are expected after
    // "Title". The byte 0xFC lies outside ASCII and becomes a question mark.
    w.title = "Title \x01with\tcontrols";
    w.author = "J\xFCrgen";
    w.comment = "";
    YmSong song;
    ASSERT_EQ(read(ym_writer_build(w), &song), nullptr);
    EXPECT_EQ(song.clock, 1773400u);
    EXPECT_EQ(song.frame_rate, 60u);
    EXPECT_TRUE(song.has_time);
    EXPECT_EQ(song.title, "Title  with controls");
    EXPECT_EQ(song.author, "J?rgen");
    EXPECT_EQ(song.comment, "");
    EXPECT_EQ(song.effects, YM_EFFECTS_YM6);
}

TEST(YmRead, OldVariantsAreTitledByTheFileName) {
    YmWriterSong w;
    w.id = "YM3!";
    w.frames = numbered_frames(3);
    YmSong song;
    // The title is what remains of the path without its folders and extension; the space inside
    // the name stays. Clock and frame rate are expected at 2000000 and 50, the same values the
    // doubtful headers below fall back to.
    ASSERT_EQ(read(ym_writer_build(w), &song, "ms0:/PSP/MUSIC/Best Tune.ym"), nullptr);
    EXPECT_EQ(song.title, "Best Tune");
    EXPECT_EQ(song.clock, 2000000u);
    EXPECT_EQ(song.frame_rate, 50u);
}

// The frames number ten, so loop 9 is the last valid index and is kept, while loop 10 is the first
// invalid one and becomes 0. has_time turns false when the frame rate had to be replaced, as with
// 0 and 60000; replacing only the clock leaves it true.
TEST(YmRead, DoubtfulHeaderValuesFallBack) {
    struct Case {
        uint32_t clock, rate, loop;
        uint32_t want_clock, want_rate, want_loop;
        bool has_time;
    } cases[] = {
        {2000000, 0, 3, 2000000, 50, 3, false},  // no frame rate: no times shown
        {0, 50, 10, 2000000, 50, 0, true},       // no clock; loop past the end
        {0xFFFFFFFF, 60000, 9, 2000000, 50, 9, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        YmWriterSong w;
        w.frames = numbered_frames(10);
        w.clock = c.clock;
        w.frame_rate = c.rate;
        w.loop_frame = c.loop;
        YmSong song;
        ASSERT_EQ(read(ym_writer_build(w), &song), nullptr);
        EXPECT_EQ(song.clock, c.want_clock);
        EXPECT_EQ(song.frame_rate, c.want_rate);
        EXPECT_EQ(song.loop_frame, c.want_loop);
        EXPECT_EQ(song.has_time, c.has_time);
    }
}

TEST(YmRead, DamagedEndMarkerIsHarmless) {
    YmWriterSong w;
    w.frames = numbered_frames(5);
    std::vector<uint8_t> intact = ym_writer_build(w);
    // The end marker is four bytes long. Losing all of it, losing its last byte or having extra
    // bytes after it must not change the frame count, which shows that the reader doesn't take
    // trailing bytes for frames.
    std::vector<uint8_t> no_marker(intact.begin(), intact.end() - 4);
    std::vector<uint8_t> cut_marker(intact.begin(), intact.end() - 1);
    std::vector<uint8_t> junk = intact;
    junk.insert(junk.end(), {0x1A, 'j', 'u', 'n', 'k'});
    for (const std::vector<uint8_t> *bytes : {&no_marker, &cut_marker, &junk}) {
        YmSong song;
        EXPECT_EQ(read(*bytes, &song), nullptr);
        EXPECT_EQ(song.frame_count, 5u);
    }
}

// The 8-bit formats map to levels on a logarithmic scale: 0x80, about half of full scale, gives
// 13, where linear scaling would give 8. The signed case has the same three amplitudes shifted by
// 128, so it must give the same levels. In the 4-bit case 0x1F exceeds the range and has to come
// out as 15.
TEST(YmRead, DigidrumFormatsBecomeChipLevels) {
    struct Case {
        uint32_t attributes;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> levels;
    } cases[] = {
        {0x4, {0, 7, 15, 0x1F}, {0, 7, 15, 15}},  // already 4-bit levels
        {0x0, {0x00, 0x80, 0xFF}, {0, 13, 15}},   // unsigned 8-bit, logarithmic levels
        {0x2, {0x80, 0x00, 0x7F}, {0, 13, 15}},   // signed 8-bit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attributes);
        YmWriterSong w;
        w.frames = numbered_frames(2);
        w.extra_attributes = c.attributes;
        // The second drum is empty. It must keep its entry with length 0, since dropping it would
        // renumber any drums after it.
        w.drums = {c.bytes, {}};
        YmSong song;
        ASSERT_EQ(read(ym_writer_build(w), &song), nullptr);
        ASSERT_EQ(song.drums.size(), 2u);
        EXPECT_EQ(song.drums[1].length, 0u);
        // All drums share drum_levels; offset and length cut out the part that belongs to one
        // drum.
        std::vector<uint8_t> got(
            song.drum_levels.begin() + song.drums[0].offset,
            song.drum_levels.begin() + song.drums[0].offset + song.drums[0].length);
        EXPECT_EQ(got, c.levels);
    }
}

TEST(YmRead, OverwrittenArchiveHeaderIsRepaired) {
    YmWriterSong w;
    w.frames = numbered_frames(20);
    std::vector<uint8_t> packed = ym_writer_pack(ym_writer_build(w), "SONG.YM");
    // Bytes 2 to 6, where an LHA header has its method id, stay intact. Bytes 7 and 8 belong to
    // the packed size, so the reader can't take that size from the header as it stands.
    for (int offset : {0, 1, 7, 8}) packed[offset] = 'x';
    YmSong song;
    ASSERT_EQ(read(packed, &song), nullptr);
    EXPECT_EQ(song.frame_count, 20u);
}

TEST(YmRead, RefusalsNameTheReason) {
    YmWriterSong w;
    w.frames = numbered_frames(20);
    std::vector<uint8_t> good = ym_writer_build(w);
    std::vector<uint8_t> packed = ym_writer_pack(good, "SONG.YM");

    std::vector<uint8_t> ym4 = good;
    // Byte 2 is the digit in the four-character id. YM4 gets its own refusal text, also when
    // packed, while the other cases share the general one.
    ym4[2] = '4';
    std::vector<uint8_t> bad_check = good;
    // Byte 5 is the second character of the check string, right after the id.
    bad_check[5] = 'E';
    YmWriterSong too_many = w;
    // The header claims 21 frames over data for 20, so trusting the count would read past the
    // register data.
    too_many.frame_count_override = 21;
    YmWriterSong no_frames = w;
    no_frames.frames.clear();
    YmWriterSong ym3 = w;
    ym3.id = "YM3!";
    std::vector<uint8_t> ym3_cut = ym_writer_build(ym3);
    // With one byte gone, the register data no longer divides into whole frames of 14 bytes.
    ym3_cut.pop_back();
    std::vector<uint8_t> crc_wrong = packed;
    // Changes a byte halfway through the archive without changing its size, so that the checksum
    // has to catch it.
    crc_wrong[crc_wrong.size() / 2] ^= 0x55;
    std::vector<uint8_t> archive_cut(packed.begin(), packed.begin() + packed.size() / 2);
    std::vector<uint8_t> texts_cut(good.begin(), good.begin() + 40);

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *error;
    } cases[] = {
        {"YM4", ym4, YM_TEXT_NO_YM4},
        {"packed YM4", ym_writer_pack(ym4, "A.YM"), YM_TEXT_NO_YM4},
        {"empty", {}, YM_TEXT_UNKNOWN_FORMAT},
        {"other content", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, YM_TEXT_UNKNOWN_FORMAT},
        {"bad check string", bad_check, YM_TEXT_UNKNOWN_FORMAT},
        {"frame count too large", ym_writer_build(too_many), YM_TEXT_UNKNOWN_FORMAT},
        {"no frames", ym_writer_build(no_frames), YM_TEXT_UNKNOWN_FORMAT},
        {"YM3 cut inside a frame", ym3_cut, YM_TEXT_UNKNOWN_FORMAT},
        {"archive CRC wrong", crc_wrong, YM_TEXT_UNKNOWN_FORMAT},
        {"archive cut", archive_cut, YM_TEXT_UNKNOWN_FORMAT},
        {"cut in the texts", texts_cut, YM_TEXT_UNKNOWN_FORMAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new song for each case makes sure that the frames found empty below weren't cleared or
        // left by an earlier read.
        YmSong song;
        const char *error = read(c.bytes, &song);
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error, c.error);
        EXPECT_TRUE(song.frames.empty());
    }
}

TEST(YmRead, MixBlocksAreClampedToTheSampleData) {
    std::vector<int8_t> samples(1000, 0);
    std::vector<YmWriterMixBlock> blocks = {
        {0, 800, 2, 8000},       // 0.2 s
        {900, 200, 1, 10000},    // reaches past the data: 100 bytes, 0.01 s
        {0, 100, 0xFFFF, 1000},  // "forever": once, 0.1 s
    };
    YmSong song;
    ASSERT_EQ(read(ym_writer_build_mix(samples, blocks, "Mix"), &song), nullptr);
    EXPECT_EQ(song.kind, YM_KIND_MIX);
    ASSERT_EQ(song.mix_blocks.size(), 3u);
    EXPECT_EQ(song.mix_blocks[1].length, 100u);
    EXPECT_EQ(song.mix_blocks[2].repeats, 1u);
    // The blocks last 800 * 2 / 8000 + 100 / 10000 + 100 / 1000 = 0.31 s. Repeats count in full,
    // except for the "forever" value, which counts as one.
    EXPECT_EQ(song.frame_count * 1000 / song.frame_rate, 310u);  // milliseconds

    std::vector<uint8_t> cut = ym_writer_build_mix(samples, blocks, "Mix");
    // A file that ends too early is refused outright, unlike a block that reaches past the sample
    // data, which is only shortened.
    cut.resize(cut.size() - 10);
    EXPECT_STREQ(read(cut, &song), YM_TEXT_UNKNOWN_FORMAT);
}

}  // namespace
