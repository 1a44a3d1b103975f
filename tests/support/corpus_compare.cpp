/*
 * Lists a folder's tracks and measures how far two decodes of one track differ. A reference at
 * another rate has to pass through resample_reference first, because compare_tracks matches frame
 * by frame and corrects only a constant offset, which best_shift finds and snr_db then applies.
 */
#include "corpus_compare.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

namespace fixtures {

std::vector<std::string> corpus_files(const std::string &folder, const char *suffix) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (struct dirent *entry = readdir(dir)) {
        size_t length = strlen(entry->d_name);
        // For "a.MP3" the length is 5, so the comparison starts at offset 2 and matches "mp3". The
        // length check keeps that offset inside the name.
        if (length > 3 && strcasecmp(entry->d_name + length - 3, suffix) == 0)
            names.push_back(folder + "/" + entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

Comparison compare_tracks(const Samples &ours, const Samples &reference, long max_shift) {
    Comparison result;
    result.our_frames = (long)sounding_frames(ours);
    result.their_frames = (long)sounding_frames(reference);
    result.shift = best_shift(ours, reference, max_shift);
    // Our sound runs out at reference frame our_frames - shift: with 1000 frames of ours, 950 of
    // theirs and a shift of 100, 900 are compared.
    long common = std::min(result.their_frames, result.our_frames - result.shift);
    result.snr = snr_db(ours, reference, result.shift, common > 0 ? (size_t)common : 0);
    return result;
}

Samples resample_reference(const Samples &stereo, long rate, const std::string &scratch) {
    std::string in = scratch + "/reference-in.raw", out = scratch + "/reference-44100.raw";
    std::vector<unsigned char> bytes(stereo.size() * 2);
    for (size_t i = 0; i < stereo.size(); i++) {
        bytes[i * 2] = (unsigned char)(stereo[i] & 0xFF);
        bytes[i * 2 + 1] = (unsigned char)((stereo[i] >> 8) & 0xFF);
    }
    if (!write_bytes(in, bytes)) return {};
    // -D turns dither off, so no random noise is added to the reference.
    if (!run("sox -D -t raw -r " + std::to_string(rate) + " -e signed -b 16 -c 2 -L " + quote(in) +
             " -t raw -e signed -b 16 -L " + quote(out) + " rate 44100"))
        return {};
    return read_raw(out);
}

long printed_stream_rate(const std::string &console_text) {
    size_t at = console_text.find("stream at ");
    if (at == std::string::npos) return 0;
    return atol(console_text.c_str() + at + strlen("stream at "));
}

}  // namespace fixtures
