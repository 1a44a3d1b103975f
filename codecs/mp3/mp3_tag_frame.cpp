#include "codecs/mp3/mp3_tag_frame.h"

#include <string.h>

#define MP3_FRAME_HEADER_BYTES 4
#define MP3_CRC_BYTES 2
// Fraunhofer's tag sits at a fixed place: behind the 32 bytes of MPEG-1
// stereo side information, whatever the frame's own layout.
#define MP3_VBRI_OFFSET (MP3_FRAME_HEADER_BYTES + 32)

static bool mp3_tag_at(const unsigned char *frame, size_t available, size_t offset,
                       const char *name) {
    return offset + 4 <= available && memcmp(frame + offset, name, 4) == 0;
}

bool mp3_is_tag_frame(const unsigned char *frame, size_t available,
                      const struct mad_header *header) {
    if (frame == nullptr || header->layer != MAD_LAYER_III) return false;
    // The Xing and LAME tags ("Xing" for a variable rate, "Info" for a
    // constant one) follow the side information, whose length depends on the
    // MPEG version and the channel count.
    bool mono = header->mode == MAD_MODE_SINGLE_CHANNEL;
    bool mpeg1 = (header->flags & MAD_FLAG_LSF_EXT) == 0;
    size_t side_info = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    size_t offset = MP3_FRAME_HEADER_BYTES + side_info;
    if (header->flags & MAD_FLAG_PROTECTION) offset += MP3_CRC_BYTES;
    return mp3_tag_at(frame, available, offset, "Xing") ||
           mp3_tag_at(frame, available, offset, "Info") ||
           mp3_tag_at(frame, available, MP3_VBRI_OFFSET, "VBRI");
}
