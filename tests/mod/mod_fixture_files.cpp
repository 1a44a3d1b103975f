/*
 * Builds two small module files, an S3M and an XM, byte by byte in memory and returns each as a
 * vector. Both builders mostly append fields in file order, so an added or removed field shifts
 * everything behind it. Where a field depends on something placed later, as the S3M pointers do,
 * zeros are written first and overwritten once the position is known. The helpers store numbers
 * low byte first and keep no state outside the vector they are given.
 */
#include "tests/mod/mod_fixture_files.h"

#include <math.h>
#include <string.h>

namespace {

// Overwrites two bytes that must already exist; 0x1320 is stored as 20 13, and bits above the
// sixteenth are dropped.
void put16(std::vector<uint8_t> &file, size_t at, unsigned value) {
    file[at] = (uint8_t)value;
    file[at + 1] = (uint8_t)(value >> 8);
}

void put32(std::vector<uint8_t> &file, size_t at, uint32_t value) {
    put16(file, at, value & 0xFFFF);
    put16(file, at + 2, value >> 16);
}

void append16(std::vector<uint8_t> &file, unsigned value) {
    file.resize(file.size() + 2);
    put16(file, file.size() - 2, value);
}

void append32(std::vector<uint8_t> &file, uint32_t value) {
    file.resize(file.size() + 4);
    put32(file, file.size() - 4, value);
}

// Writes a field of exactly `width` bytes: shorter text is padded with zeros, longer text is cut,
// and text that fills the field gets no terminator.
void append_text(std::vector<uint8_t> &file, const char *text, size_t width) {
    size_t at = file.size();
    file.resize(at + width, 0);
    memcpy(&file[at], text, strlen(text) < width ? strlen(text) : width);
}

// S3M places instruments, samples and patterns on 16-byte paragraphs.
void align_to_paragraph(std::vector<uint8_t> &file) {
    while (file.size() % 16) file.push_back(0);
}

}  // namespace

// `sample_bytes` sets the sample's length and so moves the pattern behind it; `trailing` is the
// number of zero bytes after the pattern, so 0 ends the file on the pattern's last byte.
std::vector<uint8_t> s3m_ending_with_its_pattern(int sample_bytes, int trailing) {
    std::vector<uint8_t> file;
    append_text(file, "pattern at the end", 28);
    file.push_back(0x1A);
    file.push_back(16);  // a ScreamTracker 3 module
    append16(file, 0);
    append16(file, 2);       // orders
    append16(file, 1);       // instruments
    append16(file, 1);       // patterns
    append16(file, 0);       // flags
    append16(file, 0x1320);  // made by ScreamTracker 3.20
    append16(file, 2);       // unsigned samples
    append_text(file, "SCRM", 4);
    const uint8_t settings[] = {64,   6, 125,
                                0xB0, 0, 0};  // volume, speed, tempo, master, click, pans
    file.insert(file.end(), settings, settings + sizeof settings);
    file.resize(64, 0);
    for (int channel = 0; channel < 32; channel++) file.push_back(channel < 4 ? channel : 255);
    file.push_back(0);    // order 0: pattern 0
    file.push_back(255);  // end of the song
    // Remembers where the pointer belongs; its value is filled in at the end, when the instrument
    // has a position.
    size_t instrument_pointer = file.size();
    append16(file, 0);
    size_t pattern_pointer = file.size();
    append16(file, 0);
    align_to_paragraph(file);

    size_t instrument = file.size();
    file.push_back(1);  // a sample
    append_text(file, "sine.raw", 12);
    file.resize(instrument + 80, 0);
    put32(file, instrument + 16, (uint32_t)sample_bytes);
    file[instrument + 28] = 64;  // volume
    put32(file, instrument + 32, 8363);
    memcpy(&file[instrument + 48], "sine", 4);
    memcpy(&file[instrument + 76], "SCRS", 4);
    align_to_paragraph(file);
    size_t sample = file.size();
    for (int i = 0; i < sample_bytes; i++)
        file.push_back((uint8_t)lrint(128 + 100 * sin(2 * M_PI * i / 50.0)));
    align_to_paragraph(file);

    size_t pattern = file.size();
    std::vector<uint8_t> rows = {32 | 0, 0x40, 1, 0};  // C-4 of instrument 1 on channel 0
    rows.resize(rows.size() + 63, 0);                  // 63 empty rows
    // The stored length counts its own two bytes: 4 + 63 bytes of rows give 69.
    append16(file, (unsigned)rows.size() + 2);
    file.insert(file.end(), rows.begin(), rows.end());
    file.resize(file.size() + trailing, 0);

    // Pointers count paragraphs, not bytes: the 102 bytes of header pad to 112, so the instrument
    // is at paragraph 7.
    put16(file, instrument_pointer, (unsigned)(instrument / 16));
    put16(file, pattern_pointer, (unsigned)(pattern / 16));
    size_t paragraph = sample / 16;
    // The sample's paragraph takes 24 bits with the top byte first, then the low 16 bits; a sample
    // at byte 192 gives 0 and 12.
    file[instrument + 13] = (uint8_t)(paragraph >> 16);
    put16(file, instrument + 14, paragraph & 0xFFFF);
    return file;
}

// The three arguments go into the instrument unchecked, so a test can describe envelopes that make
// no sense.
std::vector<uint8_t> xm_with_volume_envelope(uint8_t points, uint8_t sustain, uint8_t type) {
    std::vector<uint8_t> file;
    append_text(file, "Extended Module: ", 17);
    append_text(file, "envelope", 20);
    file.push_back(0x1A);
    append_text(file, "sonavel tests", 20);
    append16(file, 0x0104);
    append32(file, 276);       // header size, counted from here
    append16(file, 1);         // song length
    append16(file, 0);         // restart position
    append16(file, 2);         // channels
    append16(file, 1);         // patterns
    append16(file, 1);         // instruments
    append16(file, 1);         // linear frequencies
    append16(file, 6);         // speed
    append16(file, 125);       // tempo
    file.resize(60 + 276, 0);  // order table: pattern 0

    // A pattern of 16 rows: the note on row 0, every other cell empty.
    std::vector<uint8_t> cells = {0x83, 49, 1, 0x80};
    // Cell 0 is the note and cell 1 the 0x80 before this loop; 30 more make 16 rows of 2 channels.
    for (int cell = 2; cell < 32; cell++) cells.push_back(0x80);
    append32(file, 9);
    file.push_back(0);
    append16(file, 16);
    append16(file, (unsigned)cells.size());
    file.insert(file.end(), cells.begin(), cells.end());

    size_t instrument = file.size();
    append32(file, 263);
    append_text(file, "enveloped", 22);
    file.push_back(0);
    append16(file, 1);   // samples
    append32(file, 40);  // sample header size
    file.resize(instrument + 263, 0);
    size_t envelope = instrument + 129;  // behind the 96-byte note map
    // At most twelve points are written, whatever count is stored below. Each is a tick and a
    // level: five points fall from (0, 64) to (64, 0).
    for (int p = 0; p < points && p < 12; p++) {
        put16(file, envelope + 4 * p, (unsigned)(16 * p));
        put16(file, envelope + 4 * p + 2, (unsigned)(64 - 16 * p));
    }
    file[instrument + 225] = points;
    file[instrument + 227] = sustain;
    file[instrument + 233] = type;

    const int sample_length = 3000;
    append32(file, sample_length);
    append32(file, 0);
    append32(file, 0);
    file.push_back(64);  // volume
    file.push_back(0);   // finetune
    file.push_back(0);   // no loop, 8-bit
    file.push_back(128);
    file.push_back(0);  // relative note
    file.push_back(0);
    append_text(file, "sine", 22);
    int previous = 0;
    for (int i = 0; i < sample_length; i++) {  // stored as differences
        int value = (int)lrint(100 * sin(2 * M_PI * i / 50.0));
        // The sine starts 0, 13, 25, stored as 0, 13, 12; a negative step wraps to a byte, and
        // adding modulo 256 restores the value.
        file.push_back((uint8_t)(value - previous));
        previous = value;
    }
    return file;
}
