// PNG dumps of the frame buffer: 480x272, 8-bit RGB, one zlib stream.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "host/frontends/host_screen.h"
#include "host/services/host_display.h"

namespace {

// PNG stores its numbers with the most significant byte first, so a width of 480 becomes 00 00 01
// E0.
void put_be32(std::vector<unsigned char> &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((unsigned char)(value >> shift));
}

// The length counts the data alone, while the CRC covers type and data but not the length. IHDR
// has 13 data bytes: length 13, CRC over 17, 25 bytes in all. An empty chunk may pass null data.
void put_chunk(std::vector<unsigned char> &out, const char *type, const unsigned char *data,
               size_t size) {
    put_be32(out, (uint32_t)size);
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    uLong crc = crc32(0, out.data() + start, (uInt)(out.size() - start));
    put_be32(out, (uint32_t)crc);
}

}  // namespace

bool host_screen_write_png(const char *path, std::string *error) {
    HostFrame frame = host_display_frame();
    // 1 + 480 * 3 = 1441 bytes a row, 391952 for all 272 rows.
    const size_t row_bytes = 1 + HOST_SCREEN_WIDTH * 3;  // filter byte, then RGB
    std::vector<unsigned char> raw(row_bytes * HOST_SCREEN_HEIGHT);
    for (int y = 0; y < HOST_SCREEN_HEIGHT; y++) {
        unsigned char *line = &raw[y * row_bytes];
        line[0] = 0;  // no filter
        for (int x = 0; x < HOST_SCREEN_WIDTH; x++) {
            uint32_t pixel = host_frame_pixel(frame, x, y);  // A-B-G-R
            // Red is the lowest byte; the top one, alpha, is dropped.
            line[1 + 3 * x] = (unsigned char)pixel;
            line[2 + 3 * x] = (unsigned char)(pixel >> 8);
            line[3 + 3 * x] = (unsigned char)(pixel >> 16);
        }
    }
    // Room for the worst case. compress2 then lowers packed_size to the bytes really used, so IDAT
    // is written with that and not with the vector's size.
    uLongf packed_size = compressBound((uLong)raw.size());
    std::vector<unsigned char> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), (uLong)raw.size(), 6) != Z_OK) {
        *error = "cannot compress the screen";
        return false;
    }
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    put_be32(header, HOST_SCREEN_WIDTH);
    put_be32(header, HOST_SCREEN_HEIGHT);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    put_chunk(png, "IHDR", header.data(), header.size());
    put_chunk(png, "IDAT", packed.data(), packed_size);
    put_chunk(png, "IEND", nullptr, 0);

    FILE *out = fopen(path, "wb");
    bool written = out != nullptr && fwrite(png.data(), 1, png.size(), out) == png.size();
    // Buffered bytes may be written only at closing, so a failure here counts as a failed write.
    if (out != nullptr && fclose(out) != 0) written = false;
    if (!written) *error = std::string("cannot write ") + path + ": " + strerror(errno);
    return written;
}
