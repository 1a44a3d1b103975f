#include "corpus_compare.h"

#include <dirent.h>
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
    long common = std::min(result.their_frames, result.our_frames - result.shift);
    result.snr = snr_db(ours, reference, result.shift, common > 0 ? (size_t)common : 0);
    return result;
}

}  // namespace fixtures
