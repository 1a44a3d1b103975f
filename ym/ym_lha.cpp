// LHA level-0 archives: the header is parsed here (so that archives whose first
// header bytes were overwritten can be repaired in memory) and the compressed
// stream is handed to liblhasa's decoder.
#include "ym/ym_lha.h"

#include <lhasa.h>
#include <string.h>

#include "ym/ym_bytes.h"

// Level-0 header offsets.
#define YM_LHA_METHOD 2
#define YM_LHA_PACKED_SIZE 7
#define YM_LHA_ORIGINAL_SIZE 11
#define YM_LHA_LEVEL 20
#define YM_LHA_NAME_LENGTH 21
#define YM_LHA_NAME 22
#define YM_LHA_FIXED_SIZE 22  // header bytes after the first two, without the name

namespace {

struct YmLhaHeader {
    size_t data_start;  // offset of the compressed stream
    size_t packed_size;
    size_t original_size;
    uint16_t crc;
    char method[6];
};

struct YmLhaSource {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

}  // namespace

uint16_t ym_lha_crc16(const uint8_t *data, size_t size) {
    uint16_t crc = 0;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

bool ym_lha_is_archive(const uint8_t *data, size_t size) {
    if (size < YM_LHA_FIXED_SIZE + 2) return false;
    const uint8_t *m = data + YM_LHA_METHOD;
    return m[0] == '-' && m[1] == 'l' && m[2] == 'h' && m[4] == '-' && data[YM_LHA_LEVEL] == 0;
}

static uint8_t ym_lha_header_sum(const uint8_t *data, size_t header_size) {
    uint8_t sum = 0;
    for (size_t i = 2; i < header_size + 2; i++) sum = uint8_t(sum + data[i]);
    return sum;
}

// Some archives in circulation have bytes 0, 1, 7 and 8 overwritten with 'x':
// header size, checksum and the low half of the packed size are lost. The rest
// is intact, so with `repair` those fields are rebuilt from the name length
// and the file size (the archive's closing zero byte follows the stream).
static bool ym_lha_parse_header(const uint8_t *data, size_t size, bool repair,
                                YmLhaHeader *header) {
    size_t name_length = data[YM_LHA_NAME_LENGTH];
    size_t header_size = data[0];
    size_t packed = ym_read_u32le(data + YM_LHA_PACKED_SIZE);
    if (repair) {
        header_size = YM_LHA_FIXED_SIZE + name_length;
        if (header_size + 3 > size) return false;
        packed = size - (header_size + 2) - 1;
    } else if (header_size + 2 > size || header_size < YM_LHA_FIXED_SIZE + name_length ||
               ym_lha_header_sum(data, header_size) != data[1]) {
        return false;
    }
    if (packed > size - (header_size + 2)) return false;  // truncated stream
    header->data_start = header_size + 2;
    header->packed_size = packed;
    header->original_size = ym_read_u32le(data + YM_LHA_ORIGINAL_SIZE);
    header->crc = uint16_t(ym_read_u16le(data + YM_LHA_NAME + name_length));
    memcpy(header->method, data + YM_LHA_METHOD, 5);
    header->method[5] = 0;
    return true;
}

static size_t ym_lha_feed(void *buf, size_t buf_len, void *user_data) {
    YmLhaSource *source = static_cast<YmLhaSource *>(user_data);
    size_t count = source->size - source->pos;
    if (count > buf_len) count = buf_len;
    memcpy(buf, source->data + source->pos, count);
    source->pos += count;
    return count;
}

// Decodes the member the header describes; false unless length and CRC match.
static bool ym_lha_decode(const uint8_t *data, YmLhaHeader *header, YmVector<uint8_t> *out) {
    out->clear();
    if (header->original_size == 0 || header->original_size > YM_LHA_MAX_MEMBER_SIZE) return false;
    LHADecoderType *type = lha_decoder_for_name(header->method);
    if (type == nullptr) return false;
    YmLhaSource source = {data + header->data_start, header->packed_size, 0};
    // The member's room first: when it cannot be had (std::bad_alloc) no
    // decoder is left behind.
    out->assign(header->original_size, 0);
    LHADecoder *decoder = lha_decoder_new(type, ym_lha_feed, &source, header->original_size);
    if (decoder == nullptr) {
        out->clear();
        return false;
    }
    size_t got = 0;
    while (got < out->size()) {
        size_t n = lha_decoder_read(decoder, out->data() + got, out->size() - got);
        if (n == 0) break;
        got += n;
    }
    lha_decoder_free(decoder);
    if (got == header->original_size && ym_lha_crc16(out->data(), got) == header->crc) return true;
    out->clear();
    return false;
}

YmLhaResult ym_lha_unpack(const uint8_t *data, size_t size, YmVector<uint8_t> *out) {
    if (!ym_lha_is_archive(data, size)) return YM_LHA_NOT_ARCHIVE;
    YmLhaHeader header;
    if (ym_lha_parse_header(data, size, false, &header) && ym_lha_decode(data, &header, out))
        return YM_LHA_UNPACKED;
    // An overwritten header may even pass its checksum by chance: whenever the
    // archive as written fails, the repair is tried.
    bool overwritten = data[0] == 'x' && data[1] == 'x';
    if (overwritten && ym_lha_parse_header(data, size, true, &header) &&
        ym_lha_decode(data, &header, out))
        return YM_LHA_UNPACKED;
    return YM_LHA_DAMAGED;
}
