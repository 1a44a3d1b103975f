/*
 * Writes tone signals as WAV files, has lame encode them, and gives the tests the paths of the
 * results. mp3_files hands make_files to shared_dir as the builder of the folder and then names
 * the files in it. The file names stand in both functions and must stay in step.
 */
#include "mp3_fixtures.h"

#include "fixture_recipe.h"
#include "support/fixtures.h"
#include "support/mpeg_frames.h"

namespace fixtures {

static bool encode(const std::string &wav, const std::string &mp3, const std::string &options) {
    // The options go in unquoted so that the shell splits them into arguments; the paths are
    // quoted because half rate.mp3 holds a space.
    return run("lame --quiet " + options + " " + quote(wav) + " " + quote(mp3));
}

static bool make_files(const std::string &dir) {
    bool ok = write_wav(dir + "/stereo.wav", 44100, 2, tones(44100, 2, 3.0)) &&
              write_wav(dir + "/mono.wav", 44100, 1, tones(44100, 1, 2.0)) &&
              write_wav(dir + "/half.wav", 22050, 1, tones(22050, 1, 1.0)) &&
              encode(dir + "/stereo.wav", dir + "/stereo.mp3", "-b 128") &&
              encode(dir + "/stereo.wav", dir + "/vbr.mp3", "-V 4") &&
              encode(dir + "/mono.wav", dir + "/mono.mp3", "-m m -b 64") &&
              encode(dir + "/stereo.wav", dir + "/untagged.mp3", "-t -b 128") &&
              encode(dir + "/half.wav", dir + "/half rate.mp3", "-t -m m -b 32");
    // Cut from the untagged file so that no tag frame counts among the 38, which give 38 * 1152 =
    // 43776 samples.
    return ok && write_bytes(dir + "/frames38.mp3",
                             first_mpeg_frames(read_bytes(dir + "/untagged.mp3"), 38));
}

const Mp3Files &mp3_files() {
    static const Mp3Files files = [] {
        Mp3Files made;
        if (!have_tool("lame")) return made;
        std::string dir = shared_dir(SONAVEL_BINARY_DIR, "tests/mp3-fixtures",
                                     SONAVEL_FIXTURE_RECIPE, make_files);
        if (dir.empty()) return made;
        made.ready = true;
        made.stereo = dir + "/stereo.mp3";
        made.vbr = dir + "/vbr.mp3";
        made.mono = dir + "/mono.mp3";
        made.untagged = dir + "/untagged.mp3";
        made.half_rate = dir + "/half rate.mp3";
        made.frames38 = dir + "/frames38.mp3";
        made.scratch = scratch_dir(SONAVEL_BINARY_DIR "/tests");
        return made;
    }();
    return files;
}

}  // namespace fixtures
