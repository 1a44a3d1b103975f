#include "e2e_tracks.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "tools/ahx/ahx_song_builder.h"
#include "tools/mod/mod_writer.h"
#include "tools/ym/ym_writer.h"

// Written by the test's thread only: for each format and length, the first
// track encoded in this process, copied for every further track (encoding is
// the slow part of a big folder).
static std::map<std::string, std::string> e2e_encoded;

const char *e2e_suffix(E2eFormat format) {
    static const char *const suffixes[E2E_FORMAT_COUNT] = {"ahx", "mp3", "ogg", "ym", "mod"};
    return suffixes[format];
}

static bool e2e_write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
    return bool(out);
}

static std::string e2e_quote(const std::string &text) {
    return "'" + text + "'";
}

// A square tone on voice 0, one note every four rows of an eight-row track
// (about 0.96 s a position at the default six ticks a row).
static std::vector<uint8_t> e2e_ahx_song(int seconds) {
    AhxSongBuilder song;
    song.title = "e2e tone";
    song.track_length = 8;
    song.add_track();  // track 0: silence
    AhxBuildInstrument tone;
    AhxBuildLine line;
    line.waveform = 3;
    line.note = 1;
    tone.playlist = {line};
    int instrument = song.add_instrument(tone);
    int track = song.add_track();
    song.step(track, 0) = {ahx_note("C-3"), instrument, 0, 0};
    song.step(track, 4) = {ahx_note("G-3"), instrument, 0, 0};
    for (int i = 0; i < seconds; i++) song.add_position(track, 0, 0, 0);
    return song.bytes();
}

// Voice A at full level on a steady tone, 50 frames a second.
static std::vector<uint8_t> e2e_ym_song(int seconds) {
    YmWriterSong song;
    song.title = "e2e tone";
    YmFrame frame = ym_frame_silent();
    ym_frame_set_tone(&frame, 0, 284);  // about 440 Hz at the 2 MHz clock
    frame[7] = 0x3E;                    // tone A on, every other tone and noise off
    frame[8] = 0x0F;
    song.frames.assign((size_t)seconds * 50, frame);
    return ym_writer_build(song);
}

static std::vector<uint8_t> e2e_read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// Encodes a sox tone with lame or oggenc straight into `path`.
static bool e2e_encode(E2eFormat format, int seconds, const std::string &path, std::string *why) {
    std::string wav = path + ".wav";
    std::string tone = "sox -q -n -r 44100 -c 2 -b 16 " + e2e_quote(wav) + " synth " +
                       std::to_string(seconds) + " square 440 gain -6";
    std::string encode = format == E2E_MP3
                             ? "lame --quiet -b 128 " + e2e_quote(wav) + " " + e2e_quote(path)
                             : "oggenc -Q -q 3 -o " + e2e_quote(path) + " " + e2e_quote(wav);
    bool toned = system((tone + " 2>/dev/null").c_str()) == 0;
    bool encoded = toned && system((encode + " 2>/dev/null").c_str()) == 0;
    unlink(wav.c_str());
    if (!toned) *why = "sox could not make a tone (is sox installed?)";
    if (toned && !encoded)
        *why = std::string(format == E2E_MP3 ? "lame" : "oggenc") +
               " could not encode (is it installed?)";
    return encoded;
}

// The first track of a format and length is encoded; later ones copy it while
// it is still there.
static bool e2e_write_encoded(E2eFormat format, int seconds, const std::string &path,
                              std::string *why) {
    std::string key = std::string(e2e_suffix(format)) + std::to_string(seconds);
    auto found = e2e_encoded.find(key);
    std::vector<uint8_t> bytes;
    if (found != e2e_encoded.end()) bytes = e2e_read_bytes(found->second);
    if (!bytes.empty()) {
        if (e2e_write_bytes(path, bytes)) return true;
        *why = "could not write " + path;
        return false;
    }
    if (!e2e_encode(format, seconds, path, why)) return false;
    e2e_encoded[key] = path;
    return true;
}

bool e2e_write_track(E2eFormat format, int seconds, const std::string &path, std::string *why) {
    if (seconds < 1) seconds = 1;
    std::vector<uint8_t> bytes;
    switch (format) {
        case E2E_AHX:
            bytes = e2e_ahx_song(seconds);
            break;
        case E2E_YM:
            bytes = e2e_ym_song(seconds);
            break;
        case E2E_MOD:
            // 16 rows at speed 3: 0.96 s a position at 125 BPM.
            bytes = modgen_encode(modgen_fixture_song(seconds, 16, 3, 1));
            break;
        case E2E_MP3:
        case E2E_OGG:
            return e2e_write_encoded(format, seconds, path, why);
        case E2E_FORMAT_COUNT:
            break;
    }
    if (bytes.empty() || !e2e_write_bytes(path, bytes)) {
        *why = "could not write " + path;
        return false;
    }
    return true;
}

std::vector<std::string> e2e_write_folder(const std::string &folder, int count, int seconds,
                                          std::string *why) {
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) {
        E2eFormat format = E2eFormat(i % E2E_FORMAT_COUNT);
        char name[64];
        snprintf(name, sizeof name, "%03d - tone.%s", i, e2e_suffix(format));
        if (!e2e_write_track(format, seconds, folder + "/" + name, why)) return {};
        names.push_back(name);
    }
    return names;
}
