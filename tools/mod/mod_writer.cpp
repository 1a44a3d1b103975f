// ProTracker module layout: 20-byte title, 31 sample headers of 30 bytes,
// song length, restart byte, 128-entry order table, the "M.K." tag, patterns of
// 64 rows by 4 channels by 4 bytes, then the signed 8-bit sample data.
// Lengths and loop points in the headers count 16-bit words, big-endian.
#include "tools/mod/mod_writer.h"

#include <stdio.h>

#include <algorithm>

// Amiga periods at finetune 0 for C-1 .. B-3 (ProTracker's own note table).
static const int modgen_periods[MODGEN_NOTES] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
};

// The header stores a sample's length as a 16-bit count of words, so 65535 words, or 131070 bytes,
// is the longest it can express.
static const int modgen_max_sample_bytes = 0xFFFF * 2;

// Fills a field of exactly size bytes: longer text is cut, shorter text is padded with zeros, and
// text that fills the field gets no terminator.
static void modgen_put_text(std::vector<uint8_t> &out, const std::string &text, size_t size) {
    for (size_t i = 0; i < size; i++) out.push_back(i < text.size() ? (uint8_t)text[i] : 0);
}

static void modgen_put_word(std::vector<uint8_t> &out, int value) {
    out.push_back((uint8_t)(value >> 8));
    out.push_back((uint8_t)value);
}

// Rounds up to an even byte count: 5 becomes 6 and 4 stays 4. The header length and the pad byte
// in modgen_encode must agree, or every later sample would be read from the wrong offset.
static size_t modgen_padded_length(const ModgenSample &sample) {
    return (sample.data.size() + 1) & ~(size_t)1;
}

static bool modgen_song_fits(const ModgenSong &song) {
    if (song.samples.size() > MODGEN_MAX_SAMPLES || song.order.empty() ||
        song.order.size() > MODGEN_MAX_POSITIONS || song.patterns.empty() ||
        song.patterns.size() > 64)
        return false;
    // modgen_encode uses these entries to index song.patterns, so a bad one has to be refused
    // before anything is written.
    for (int pattern : song.order)
        if (pattern < 0 || pattern >= (int)song.patterns.size()) return false;
    for (const ModgenSample &sample : song.samples)
        if ((int)modgen_padded_length(sample) > modgen_max_sample_bytes) return false;
    // The note bound keeps the lookup in modgen_periods inside its table. Patterns that the order
    // never plays are checked too.
    for (const ModgenPattern &pattern : song.patterns)
        for (const auto &row : pattern.cells)
            for (const ModgenCell &cell : row)
                if (cell.sample < 0 || cell.sample > (int)song.samples.size() ||
                    cell.note < MODGEN_NO_NOTE || cell.note >= MODGEN_NOTES)
                    return false;
    return true;
}

// Both branches write 30 bytes, because the format has a fixed table of 31 headers; null stands
// for an unused slot.
static void modgen_put_sample_header(std::vector<uint8_t> &out, const ModgenSample *sample) {
    if (sample == nullptr) {
        modgen_put_text(out, "", 22);
        modgen_put_word(out, 0);
        out.push_back(0);  // finetune
        out.push_back(0);  // volume
        modgen_put_word(out, 0);
        modgen_put_word(out, 1);  // a loop length of one word means no loop
        return;
    }
    modgen_put_text(out, sample->name, 22);
    modgen_put_word(out, (int)(modgen_padded_length(*sample) / 2));
    out.push_back(0);
    out.push_back((uint8_t)std::clamp(sample->volume, 0, 64));
    // Four bytes make two words, the shortest loop that can be told apart from the one-word "no
    // loop" value.
    bool looped = sample->loop_length >= 4;
    modgen_put_word(out, looped ? sample->loop_start / 2 : 0);
    modgen_put_word(out, looped ? sample->loop_length / 2 : 1);
}

// The sample number is split around the 12-bit period: its high nibble goes in byte 0, its low
// nibble in byte 2 beside the effect. Sample 1, note 12 (period 428, 0x1AC), effect 0xF with
// parameter 6 gives 01 AC 1F 06.
static void modgen_put_cell(std::vector<uint8_t> &out, const ModgenCell &cell) {
    int period = cell.note == MODGEN_NO_NOTE ? 0 : modgen_periods[cell.note];
    out.push_back((uint8_t)((cell.sample & 0xF0) | ((period >> 8) & 0x0F)));
    out.push_back((uint8_t)(period & 0xFF));
    out.push_back((uint8_t)(((cell.sample & 0x0F) << 4) | (cell.effect & 0x0F)));
    out.push_back((uint8_t)cell.param);
}

std::vector<uint8_t> modgen_encode(const ModgenSong &song) {
    std::vector<uint8_t> out;
    if (!modgen_song_fits(song)) return out;
    modgen_put_text(out, song.title, 20);
    for (int i = 0; i < MODGEN_MAX_SAMPLES; i++)
        modgen_put_sample_header(out, i < (int)song.samples.size() ? &song.samples[i] : nullptr);
    out.push_back((uint8_t)song.order.size());
    out.push_back(127);  // restart byte, as ProTracker writes it
    for (int i = 0; i < MODGEN_MAX_POSITIONS; i++)
        out.push_back(i < (int)song.order.size() ? (uint8_t)song.order[i] : 0);
    modgen_put_text(out, "M.K.", 4);
    // The file has no pattern count; readers derive it from the highest order entry, so patterns
    // above that are left out. An order of 0, 1, 2, 1, 2, 3 stores four.
    int pattern_count = *std::max_element(song.order.begin(), song.order.end()) + 1;
    for (int p = 0; p < pattern_count; p++)
        for (const auto &row : song.patterns[p].cells)
            for (const ModgenCell &cell : row) modgen_put_cell(out, cell);
    for (const ModgenSample &sample : song.samples) {
        for (int8_t value : sample.data) out.push_back((uint8_t)value);
        if (sample.data.size() % 2) out.push_back(0);
    }
    return out;
}

bool modgen_write(const char *path, const ModgenSong &song) {
    std::vector<uint8_t> bytes = modgen_encode(song);
    // Checked before fopen, so a refused song does not truncate an existing file.
    if (bytes.empty()) return false;
    FILE *file = fopen(path, "wb");
    if (file == nullptr) return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write, and
    // a failed final flush counts as an error.
    return fclose(file) == 0 && written;
}

std::vector<int8_t> modgen_square_cycle(int length, int amplitude) {
    std::vector<int8_t> cycle(length);
    for (int i = 0; i < length; i++) cycle[i] = (int8_t)(i < length / 2 ? amplitude : -amplitude);
    return cycle;
}

std::vector<int8_t> modgen_saw_cycle(int length, int amplitude) {
    std::vector<int8_t> cycle(length);
    // Multiplies before dividing to keep integer precision. Length 64 and amplitude 100 climb from
    // -100 to 96, and the loop's return to the start makes the drop.
    for (int i = 0; i < length; i++) cycle[i] = (int8_t)(-amplitude + 2 * amplitude * i / length);
    return cycle;
}

// Expects an even length of at least 2, so the peak falls exactly at half. Length 32 and amplitude
// 100 start at -100, reach 100 at index 16 and end at -88, one step from the start.
std::vector<int8_t> modgen_triangle_cycle(int length, int amplitude) {
    std::vector<int8_t> cycle(length);
    int half = length / 2;
    for (int i = 0; i < length; i++) {
        int rise = i < half ? i : length - i;
        cycle[i] = (int8_t)(-amplitude + 2 * amplitude * rise / half);
    }
    return cycle;
}

ModgenSong modgen_fixture_song(int positions, int rows, int speed, int sample_count) {
    ModgenSong song;
    song.title = "sonavel fixture";
    for (int i = 0; i < std::max(sample_count, 1); i++) {
        ModgenSample sample;
        sample.name = "fixture sample " + std::to_string(i + 1);
        sample.data = modgen_square_cycle(32, 120);
        sample.loop_length = 32;
        song.samples.push_back(sample);
    }
    rows = std::clamp(rows, 1, MODGEN_ROWS);
    positions = std::clamp(positions, 1, MODGEN_MAX_POSITIONS);
    ModgenPattern middle{}, last{};
    for (ModgenPattern *pattern : {&middle, &last}) {
        // Both patterns set the speed and strike the notes on row 0, so each position starts
        // alike. The clamp stops at 31 because larger parameters of this effect set the tempo
        // instead.
        pattern->cells[0][0] = {1, 12, MODGEN_SET_SPEED, std::clamp(speed, 1, 31)};
        pattern->cells[0][1] = {1, 19, MODGEN_ARPEGGIO, 0};
    }
    // A full 64-row pattern moves on by itself, so only shorter ones need the break.
    if (rows < MODGEN_ROWS)
        middle.cells[rows - 1][3] = {0, MODGEN_NO_NOTE, MODGEN_PATTERN_BREAK, 0};
    // Channel 4 is otherwise empty, so the jump overwrites no note even when rows is 1.
    last.cells[rows - 1][3] = {0, MODGEN_NO_NOTE, MODGEN_POSITION_JUMP, 0};
    song.patterns = {middle, last};
    song.order.assign(positions, 0);
    // Four positions give the order 0, 0, 0, 1; a single position plays only the pattern with the
    // jump.
    song.order.back() = 1;
    return song;
}
