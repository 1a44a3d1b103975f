// YM file writer. Multi-byte numbers are big-endian except the YM3b loop frame
// and the LHA header fields, which are little-endian.
#include "ym_writer.h"

#include "ym/ym_lha.h"

// Keeps only the low 16 bits of v: 0x12345 goes out as 0x23, 0x45.
static void put_u16be(std::vector<uint8_t> *out, uint32_t v) {
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v));
}

static void put_u32be(std::vector<uint8_t> *out, uint32_t v) {
    put_u16be(out, v >> 16);
    put_u16be(out, v & 0xFFFF);
}

static void put_u32le(std::vector<uint8_t> *out, uint32_t v) {
    for (int i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}

// No length is stored, the zero byte alone ends the text, so an empty string still takes one byte.
static void put_text(std::vector<uint8_t> *out, const std::string &text) {
    out->insert(out->end(), text.begin(), text.end());
    out->push_back(0);
}

// Interleaved, register r of frame f lies at r * n + f, otherwise at f * registers + r. With 3000
// frames of 16 registers, R7 of frame 2 is at 21002 or at 39.
static void put_registers(std::vector<uint8_t> *out, const std::vector<YmFrame> &frames,
                          int registers, bool interleaved) {
    size_t n = frames.size();
    if (interleaved) {
        for (int r = 0; r < registers; r++)
            for (size_t f = 0; f < n; f++) out->push_back(frames[f][r]);
    } else {
        for (size_t f = 0; f < n; f++)
            for (int r = 0; r < registers; r++) out->push_back(frames[f][r]);
    }
}

// The id alone picks the layout: the three old ids get bare registers, and any other id, known or
// not, gets the full header. Fields have no padding or offsets between them, so their order here
// is the format.
std::vector<uint8_t> ym_writer_build(const YmWriterSong &song) {
    std::vector<uint8_t> out(song.id.begin(), song.id.end());
    bool old = song.id == "YM2!" || song.id == "YM3!" || song.id == "YM3b";
    if (old) {
        // The old layout has no frame count, so the data's size must give it: 4 + 14 * n bytes,
        // and 4 more for YM3b. It is interleaved whatever song.interleaved says, and R14 and R15
        // are dropped.
        put_registers(&out, song.frames, 14, true);
        if (song.id == "YM3b") put_u32le(&out, song.loop_frame);
        return out;
    }
    const char *check = "LeOnArD!";
    out.insert(out.end(), check, check + 8);
    // An override changes only this field; the registers below still cover the real frames, so the
    // two can disagree. Zero means no override.
    put_u32be(&out,
              song.frame_count_override ? song.frame_count_override : uint32_t(song.frames.size()));
    // Bit 0 tells a reader the register order. Keep it clear in extra_attributes, since
    // put_registers below follows song.interleaved alone.
    put_u32be(&out, (song.interleaved ? 1u : 0u) | song.extra_attributes);
    put_u16be(&out, uint32_t(song.drums.size()));
    put_u32be(&out, song.clock);
    put_u16be(&out, song.frame_rate);
    put_u32be(&out, song.loop_frame);
    put_u16be(&out, 0);
    for (const std::vector<uint8_t> &drum : song.drums) {
        put_u32be(&out, uint32_t(drum.size()));
        out.insert(out.end(), drum.begin(), drum.end());
    }
    put_text(&out, song.title);
    put_text(&out, song.author);
    put_text(&out, song.comment);
    put_registers(&out, song.frames, 16, song.interleaved);
    if (song.end_marker) {
        const char *end = "End!";
        out.insert(out.end(), end, end + 4);
    }
    return out;
}

// Block starts and lengths are written as given, without a check against the sample data, which
// follows the three texts.
std::vector<uint8_t> ym_writer_build_mix(const std::vector<int8_t> &samples,
                                         const std::vector<YmWriterMixBlock> &blocks,
                                         const std::string &title) {
    std::vector<uint8_t> out = {'M', 'I', 'X', '1', 'L', 'e', 'O', 'n', 'A', 'r', 'D', '!'};
    put_u32be(&out, 1);
    put_u32be(&out, uint32_t(samples.size()));
    put_u32be(&out, uint32_t(blocks.size()));
    for (const YmWriterMixBlock &b : blocks) {
        put_u32be(&out, b.start);
        put_u32be(&out, b.length);
        put_u16be(&out, b.repeats);
        put_u16be(&out, b.rate);
    }
    put_text(&out, title);
    put_text(&out, "Sonavel");
    put_text(&out, "tools/ym");
    for (int8_t s : samples) out.push_back(uint8_t(s));
    return out;
}

std::vector<uint8_t> ym_writer_build_tracker(
    const std::vector<std::vector<int8_t>> &samples,
    const std::vector<std::vector<YmWriterTrackerCell>> &frames) {
    std::vector<uint8_t> out = {'Y', 'M', 'T', '1', 'L', 'e', 'O', 'n', 'A', 'r', 'D', '!'};
    // The first frame sets the voice count for the whole song. Every other frame needs at least as
    // many cells, because the column loop indexes them without a check.
    uint32_t voices = frames.empty() ? 0 : uint32_t(frames[0].size());
    put_u16be(&out, voices);
    put_u16be(&out, 50);
    put_u32be(&out, uint32_t(frames.size()));
    put_u32be(&out, 0);  // loop frame
    put_u16be(&out, uint32_t(samples.size()));
    put_u32be(&out, 1);  // interleaved
    put_text(&out, "Tracker");
    put_text(&out, "Sonavel");
    put_text(&out, "tools/ym");
    for (const std::vector<int8_t> &sample : samples) {
        // The length field has 16 bits, so a sample may hold at most 65535 bytes for the length to
        // match the data after it.
        put_u16be(&out, uint32_t(sample.size()));
        for (int8_t b : sample) out.push_back(uint8_t(b));
    }
    // Interleaved by byte column: column c is byte c % 4 of voice c / 4.
    for (uint32_t column = 0; column < voices * 4; column++) {
        // Each column runs through all frames before the next begins. Column 6 is the high byte of
        // voice 1's rate (6 / 4 = 1, 6 % 4 = 2).
        for (const std::vector<YmWriterTrackerCell> &frame : frames) {
            const YmWriterTrackerCell &cell = frame[column / 4];
            uint8_t bytes[4] = {cell.sample, cell.volume, uint8_t(cell.rate >> 8),
                                uint8_t(cell.rate)};
            out.push_back(bytes[column % 4]);
        }
    }
    const char *end = "End!";
    out.insert(out.end(), end, end + 4);
    return out;
}

std::vector<uint8_t> ym_writer_pack(const std::vector<uint8_t> &member, const std::string &name) {
    std::vector<uint8_t> header;
    // The 22 are 5 for the method, 12 for the sizes and time, 3 single bytes and 2 for the CRC.
    // The sum must fit one byte, so a name can have at most 233 bytes.
    header.push_back(uint8_t(22 + name.size()));  // header size after these two bytes
    header.push_back(0);                          // checksum, filled in below
    const char *method = "-lh0-";
    header.insert(header.end(), method, method + 5);
    put_u32le(&header, uint32_t(member.size()));  // packed size: stored as is
    put_u32le(&header, uint32_t(member.size()));
    put_u32le(&header, 0);  // MS-DOS time and date
    header.push_back(0x20);
    header.push_back(0);  // header level
    header.push_back(uint8_t(name.size()));
    header.insert(header.end(), name.begin(), name.end());
    // The CRC covers the member's contents, not the header.
    uint16_t crc = ym_lha_crc16(member.data(), member.size());
    header.push_back(uint8_t(crc));
    header.push_back(uint8_t(crc >> 8));
    uint8_t sum = 0;
    // The checksum skips the size byte and itself, and must be taken after the CRC is in place but
    // before the member is appended.
    for (size_t i = 2; i < header.size(); i++) sum = uint8_t(sum + header[i]);
    header[1] = sum;
    header.insert(header.end(), member.begin(), member.end());
    header.push_back(0);  // end of archive
    return header;
}

// The voice must be 0..2, as 3 would overwrite R6 and R7. Period 0x123 on voice 1 puts 0x23 in R2
// and 0x01 in R3.
void ym_frame_set_tone(YmFrame *frame, int voice, uint32_t period) {
    (*frame)[voice * 2] = uint8_t(period & 0xFF);
    (*frame)[voice * 2 + 1] = uint8_t((period >> 8) & 0x0F);
}

YmFrame ym_frame_silent(void) {
    YmFrame frame{};
    // Set mixer bits turn tone and noise off, but the chip then holds a voice at its level; it is
    // the zero levels in R8..R10 that make the frame silent.
    frame[7] = 0x3F;
    frame[13] = 0xFF;
    return frame;
}

std::vector<YmFrame> ym_frames_changing_tone(int frames) {
    std::vector<YmFrame> all;
    for (int f = 0; f < frames; f++) {
        YmFrame frame = ym_frame_silent();
        // Periods climb from 100 to 443 in steps of 7 and start over every 50 frames.
        ym_frame_set_tone(&frame, 0, 100 + uint32_t(f % 50) * 7);
        // Only bit 0 is clear: tone on voice A, no noise.
        frame[7] = 0x3E;
        frame[8] = 15;
        all.push_back(frame);
    }
    return all;
}
