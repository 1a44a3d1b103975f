// Unpacking of the LHA archives (header level 0, one member) that most YM
// files are stored in. The member's content is returned whatever its name.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "ym/ym_vector.h"

enum YmLhaResult {
    YM_LHA_NOT_ARCHIVE,  // the bytes are no level-0 LHA archive: try them as a plain file
    YM_LHA_UNPACKED,     // *out holds the member, length and CRC checked
    YM_LHA_DAMAGED,      // an archive that cannot be unpacked safely
};

// Largest member accepted; the largest real YM member is about 1.3 MB.
#define YM_LHA_MAX_MEMBER_SIZE (16u * 1024u * 1024u)

bool ym_lha_is_archive(const uint8_t *data, size_t size);
YmLhaResult ym_lha_unpack(const uint8_t *data, size_t size, YmVector<uint8_t> *out);

// CRC-16 as LHA stores it: reflected polynomial 0xA001, initial value 0.
uint16_t ym_lha_crc16(const uint8_t *data, size_t size);
