#include "mp3_fixtures.h"

#include "support/fixtures.h"
#include "support/mpeg_frames.h"

namespace fixtures {

static bool encode(const std::string &wav, const std::string &mp3, const std::string &options) {
    return run("lame --quiet " + options + " " + quote(wav) + " " + quote(mp3));
}

static Mp3Files make_files() {
    Mp3Files files;
    if (!have_tool("lame")) return files;
    std::string dir = work_dir(SONAVEL_BINARY_DIR, "tests/mp3-fixtures");
    files.folder = dir;
    bool ok = write_wav(dir + "/stereo.wav", 44100, 2, tones(44100, 2, 3.0)) &&
              write_wav(dir + "/mono.wav", 44100, 1, tones(44100, 1, 2.0)) &&
              write_wav(dir + "/half.wav", 22050, 1, tones(22050, 1, 1.0));
    files.stereo = dir + "/stereo.mp3";
    files.mono = dir + "/mono.mp3";
    files.untagged = dir + "/untagged.mp3";
    files.half_rate = dir + "/half rate.mp3";
    files.frames38 = dir + "/frames38.mp3";
    ok = ok && encode(dir + "/stereo.wav", files.stereo, "-b 128") &&
         encode(dir + "/mono.wav", files.mono, "-m m -b 64") &&
         encode(dir + "/stereo.wav", files.untagged, "-t -b 128") &&
         encode(dir + "/half.wav", files.half_rate, "-t -m m -b 32");
    ok = ok && write_bytes(files.frames38, first_mpeg_frames(read_bytes(files.untagged), 38));
    files.ready = ok;
    return files;
}

const Mp3Files &mp3_files() {
    static const Mp3Files files = make_files();
    return files;
}

}  // namespace fixtures
