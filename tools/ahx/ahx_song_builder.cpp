/*
 * Collects tracks, positions and instruments in memory and turns them into an AHX file image. The
 * add functions and step only store values; bytes() packs them into bit fields, cutting off what
 * doesn't fit without reporting it. It builds the body first, since the header holds an offset
 * that depends on the body's size, and puts the names last.
 */
#include "ahx_song_builder.h"

#include <string.h>

int AhxSongBuilder::add_track() {
    tracks.emplace_back(track_length);
    return static_cast<int>(tracks.size()) - 1;
}

// Creates missing tracks and rows on demand. Rows at or beyond track_length can be stored, but
// bytes() doesn't write them. The reference becomes invalid when this track grows again.
AhxBuildStep &AhxSongBuilder::step(int track, int row) {
    while (static_cast<int>(tracks.size()) <= track) add_track();
    std::vector<AhxBuildStep> &steps = tracks[track];
    if (static_cast<int>(steps.size()) <= row) steps.resize(row + 1);
    return steps[row];
}

// Use the returned reference before adding another position, which may move the stored ones.
AhxSongBuilder::Position &AhxSongBuilder::add_position(int t0, int t1, int t2, int t3) {
    Position position;
    position.track[0] = t0;
    position.track[1] = t1;
    position.track[2] = t2;
    position.track[3] = t3;
    positions.push_back(position);
    return positions.back();
}

// Returns a number counted from 1, unlike add_track, which returns an index from 0.
int AhxSongBuilder::add_instrument(const AhxBuildInstrument &instrument) {
    instruments.push_back(instrument);
    return static_cast<int>(instruments.size());
}

// Negative values come out in two's complement: a transpose of -3 is stored as 0xFD.
static void put_byte(std::vector<uint8_t> &out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

static void put_word(std::vector<uint8_t> &out, int value) {
    put_byte(out, value >> 8);
    put_byte(out, value);
}

static void put_instrument(std::vector<uint8_t> &out, const AhxBuildInstrument &ins) {
    put_byte(out, ins.volume);
    // The six-bit filter speed is split: the low five bits go here, the top bit into bit 7 of the
    // filter_lower byte. Speed 6 with wave length 3 gives 0x33.
    put_byte(out, ((ins.filter_speed & 0x1F) << 3) | (ins.wave_length & 0x07));
    put_byte(out, ins.attack_frames);
    put_byte(out, ins.attack_volume);
    put_byte(out, ins.decay_frames);
    put_byte(out, ins.decay_volume);
    put_byte(out, ins.sustain_frames);
    put_byte(out, ins.release_frames);
    put_byte(out, ins.release_volume);
    for (int i = 0; i < 3; i++) put_byte(out, 0);
    put_byte(out, ((ins.filter_speed & 0x20) << 2) | (ins.filter_lower & 0x7F));
    put_byte(out, ins.vibrato_delay);
    put_byte(out, ((ins.hard_cut_release & 1) << 7) | ((ins.hard_cut_frames & 7) << 4) |
                      (ins.vibrato_depth & 0x0F));
    put_byte(out, ins.vibrato_speed);
    put_byte(out, ins.square_lower);
    put_byte(out, ins.square_upper);
    put_byte(out, ins.square_speed);
    put_byte(out, ins.filter_upper & 0x3F);
    put_byte(out, ins.playlist_speed);
    put_byte(out, static_cast<int>(ins.playlist.size()));
    for (const AhxBuildLine &line : ins.playlist) {
        // The waveform straddles two bytes, its lowest bit landing in bit 7 of the next one.
        // Waveform 3, note 1, commands 3 and 4 give 0x8D, 0x81.
        put_byte(out, ((line.command[1] & 7) << 5) | ((line.command[0] & 7) << 2) |
                          ((line.waveform >> 1) & 3));
        put_byte(out, ((line.waveform & 1) << 7) | ((line.fixed & 1) << 6) | (line.note & 0x3F));
        put_byte(out, line.parameter[0]);
        put_byte(out, line.parameter[1]);
    }
}

std::vector<uint8_t> AhxSongBuilder::bytes() const {
    std::vector<uint8_t> body;
    for (int start : subsong_starts) put_word(body, start);
    for (const Position &position : positions) {
        for (int v = 0; v < 4; v++) {
            put_byte(body, position.track[v]);
            put_byte(body, position.transpose[v]);
        }
    }
    // A song without tracks still counts as having one, because the header stores the count minus
    // one.
    int track_count = tracks.empty() ? 1 : static_cast<int>(tracks.size());
    for (int t = empty_track_zero ? 1 : 0; t < track_count; t++) {
        for (int r = 0; r < track_length; r++) {
            AhxBuildStep s;
            // Missing rows are written as default steps, so that a track takes exactly
            // track_length * 3 bytes.
            if (t < static_cast<int>(tracks.size()) && r < static_cast<int>(tracks[t].size())) {
                s = tracks[t][r];
            }
            // Three bytes hold 6 bits of note, 6 of instrument, 4 of command and 8 of parameter.
            // Note 25 with instrument 4 gives 0x64, 0x40, 0x00.
            put_byte(body, ((s.note & 0x3F) << 2) | ((s.instrument >> 4) & 3));
            put_byte(body, ((s.instrument & 0x0F) << 4) | (s.command & 0x0F));
            put_byte(body, s.parameter);
        }
    }
    for (const AhxBuildInstrument &ins : instruments) put_instrument(body, ins);

    std::vector<uint8_t> out;
    int position_count = static_cast<int>(positions.size());
    out.push_back('T');
    out.push_back('H');
    out.push_back('X');
    put_byte(out, version);
    // The header is 14 bytes long, so this is the offset of the title. Adding a header field means
    // changing the 14.
    put_word(out, 14 + static_cast<int>(body.size()));
    // The position count has 12 bits, the upper four here: 300 is stored as 1 and 0x2C. Speed
    // multipliers 1 to 4 are stored as 0 to 3.
    put_byte(out, (empty_track_zero ? 0x80 : 0) | (((speed_multiplier - 1) & 3) << 5) |
                      ((position_count >> 8) & 0x0F));
    put_byte(out, position_count);
    put_word(out, restart_position);
    put_byte(out, track_length);
    put_byte(out, track_count - 1);
    put_byte(out, static_cast<int>(instruments.size()));
    put_byte(out, static_cast<int>(subsong_starts.size()));
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), title.begin(), title.end());
    out.push_back(0);
    for (const AhxBuildInstrument &ins : instruments) {
        out.insert(out.end(), ins.name.begin(), ins.name.end());
        out.push_back(0);
    }
    return out;
}

// Numbers notes from 1 for "C-1" to 60 for "B-5"; "C-3" gives 2 * 12 + 0 + 1 = 25. Anything else
// gives 0.
int ahx_note(const char *name) {
    static const char *const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                          "F#", "G-", "G#", "A-", "A#", "B-"};
    for (int i = 0; i < 12; i++) {
        if (strncmp(name, names[i], 2) == 0 && name[2] >= '1' && name[2] <= '5') {
            return (name[2] - '1') * 12 + i + 1;
        }
    }
    return 0;
}
