/*
 * Makes one set of small tracks in a shared directory and hands out their paths. The first
 * fault_fixtures call looks for the encoders, passes make_files to fixtures::shared_dir as the
 * maker, and fills in the paths once a directory comes back. Later calls return that same object.
 */
#include "fault_fixtures.h"

#include <stdio.h>

#include <fstream>
#include <sstream>

#include "ahx_demo_song.h"
#include "fixture_recipe.h"
#include "mod_writer.h"
#include "support/fixtures.h"
#include "ym_writer.h"

static bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *out = fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first so the file is closed even after a short write, and a failure to flush
    // the last buffered bytes counts as a failed write.
    return fclose(out) == 0 && ok;
}

// Four seconds of one steady tone on voice A, packed as the corpus's files are.
static std::vector<uint8_t> ym_tone_song() {
    YmWriterSong song;
    song.id = "YM5!";
    for (int i = 0; i < 200; i++) {
        YmFrame frame = ym_frame_silent();
        ym_frame_set_tone(&frame, 0, 284);
        frame[7] = 0x3E;  // tone A only
        frame[8] = 12;
        song.frames.push_back(frame);
    }
    return ym_writer_pack(ym_writer_build(song), "TONE.YM");
}

static bool make_files(const std::string &dir) {
    using namespace fixtures;
    // The chain stops at the first failure. Order matters: the encoders read the two WAV files,
    // which may be removed only after both have run.
    return write_wav(dir + "/tones60.wav", 44100, 2, tones(44100, 2, 60.0)) &&
           write_wav(dir + "/tones4.wav", 44100, 2, tones(44100, 2, 4.0)) &&
           run("oggenc -Q -q 3 -o " + quote(dir + "/tones.ogg") + " " +
               quote(dir + "/tones60.wav")) &&
           run("lame --quiet -b 128 " + quote(dir + "/tones4.wav") + " " +
               quote(dir + "/tones.mp3")) &&
           write_file(dir + "/song.ahx", ahx_demo_song().bytes()) &&
           write_file(dir + "/song.ym", ym_tone_song()) &&
           modgen_write((dir + "/song.mod").c_str(), modgen_fixture_song(4, 16, 3, 2)) &&
           remove((dir + "/tones60.wav").c_str()) == 0 &&
           remove((dir + "/tones4.wav").c_str()) == 0;
}

const FaultFixtures &fault_fixtures() {
    // Built once per process, so a failed outcome is kept as well and not tried again.
    static const FaultFixtures made = [] {
        FaultFixtures files;
        // Returning here leaves ready false and every path empty, so callers must check ready
        // before using a path.
        if (!fixtures::have_tool("oggenc") || !fixtures::have_tool("lame")) return files;
        files.dir = fixtures::shared_dir(SONAVEL_BINARY_DIR, "tests/faults-fixtures",
                                         SONAVEL_FIXTURE_RECIPE, make_files);
        if (files.dir.empty()) return files;
        files.ready = true;
        files.ogg = files.dir + "/tones.ogg";
        files.mp3 = files.dir + "/tones.mp3";
        files.ahx = files.dir + "/song.ahx";
        files.ym = files.dir + "/song.ym";
        files.mod = files.dir + "/song.mod";
        return files;
    }();
    return made;
}

std::string fault_read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
