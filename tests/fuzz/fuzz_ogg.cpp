// Fuzz target: the input as a .ogg file through the Ogg Vorbis codec (Tremor):
// load, then a capped number of fill blocks. Every whole page's checksum is
// set right first: a mutated page would otherwise fail it and be skipped
// before the decoder ever saw the change.
#include <string.h>

#include <vector>

#include "tests/fuzz/fuzz_codec_play.h"
#include "tests/fuzz/fuzz_target.h"

static const int ogg_fuzz_blocks = 40;  // of 1024 frames
static const size_t ogg_page_header = 27;
static const size_t ogg_crc_offset = 22;

// The page checksum: CRC-32 with polynomial 0x04C11DB7, not reflected,
// initial value 0, over the page with its checksum field zeroed.
static uint32_t ogg_fuzz_crc(const uint8_t *bytes, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; i++) {
        crc ^= uint32_t(bytes[i]) << 24;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The length of the page starting at offset, or 0 when it is cut short.
static size_t ogg_fuzz_page_length(const std::vector<uint8_t> &file, size_t offset) {
    if (file.size() - offset < ogg_page_header) return 0;
    size_t segments = file[offset + 26];
    if (file.size() - offset - ogg_page_header < segments) return 0;
    size_t length = ogg_page_header + segments;
    for (size_t s = 0; s < segments; s++) length += file[offset + ogg_page_header + s];
    return length <= file.size() - offset ? length : 0;
}

static void ogg_fuzz_fix_checksums(std::vector<uint8_t> *file) {
    std::vector<uint8_t> &bytes = *file;
    size_t offset = 0;
    while (offset + 4 <= bytes.size()) {
        if (memcmp(&bytes[offset], "OggS", 4) != 0) {
            offset++;
            continue;
        }
        size_t length = ogg_fuzz_page_length(bytes, offset);
        if (length == 0) break;
        memset(&bytes[offset + ogg_crc_offset], 0, 4);
        uint32_t crc = ogg_fuzz_crc(&bytes[offset], length);
        for (int i = 0; i < 4; i++) bytes[offset + ogg_crc_offset + i] = uint8_t(crc >> (8 * i));
        offset += length;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    ogg_fuzz_fix_checksums(&file);
    fuzz_play_codec_file("fuzz.ogg", file.data(), file.size(), ogg_fuzz_blocks);
    return 0;
}
