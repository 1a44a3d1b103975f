// Converts an 8x8 PSF1 console font (optionally gzip-compressed) into the C++
// source of the text console's 256-glyph table.
//
// PSF1 layout: magic 0x36 0x04, a mode byte (bit 0: 512 glyphs), the glyph
// height in bytes, then the glyphs, one byte per row, bit 7 the leftmost pixel.
#include <stdio.h>
#include <zlib.h>

#include <vector>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: psf_to_cpp FONT.psf[.gz] OUT.cpp\n");
        return 2;
    }
    gzFile in = gzopen(argv[1], "rb");
    if (in == nullptr) {
        fprintf(stderr, "psf_to_cpp: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> data;
    unsigned char chunk[4096];
    int got;
    while ((got = gzread(in, chunk, sizeof chunk)) > 0) data.insert(data.end(), chunk, chunk + got);
    gzclose(in);

    const size_t glyph_count = 256, glyph_height = 8, header = 4;
    if (data.size() < header || data[0] != 0x36 || data[1] != 0x04) {
        fprintf(stderr, "psf_to_cpp: %s is not a PSF1 font\n", argv[1]);
        return 1;
    }
    if (data[3] != glyph_height || data.size() < header + glyph_count * glyph_height) {
        fprintf(stderr, "psf_to_cpp: %s is not an 8x8 font of 256 glyphs\n", argv[1]);
        return 1;
    }

    FILE *out = fopen(argv[2], "w");
    if (out == nullptr) {
        fprintf(stderr, "psf_to_cpp: cannot write %s\n", argv[2]);
        return 1;
    }
    fprintf(out, "// Generated from %s by psf_to_cpp. Do not edit.\n", argv[1]);
    fprintf(out, "#include <stdint.h>\n\nextern const uint8_t console_font[256][8];\n");
    fprintf(out, "const uint8_t console_font[256][8] = {\n");
    for (size_t g = 0; g < glyph_count; g++) {
        fprintf(out, "    {");
        for (size_t row = 0; row < glyph_height; row++)
            fprintf(out, "0x%02x%s", data[header + g * glyph_height + row], row < 7 ? ", " : "");
        fprintf(out, "},\n");
    }
    fprintf(out, "};\n");
    return fclose(out) == 0 ? 0 : 1;
}
