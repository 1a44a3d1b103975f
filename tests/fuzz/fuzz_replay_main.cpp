// Replays inputs through a fuzz target without libFuzzer: each argument is a
// file, or a folder whose regular files are replayed in name order. A fault
// shows as a crash or a sanitizer report, as it would under the fuzzer.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/codec_driver.h"
#include "tests/fuzz/fuzz_target.h"

static bool replay_read(const std::string &path, std::vector<uint8_t> *bytes) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

// The files to replay for one argument; false when it names nothing readable.
static bool replay_collect(const std::string &path, std::vector<std::string> *files) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) {
        files->push_back(path);
        return true;
    }
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    std::vector<std::string> found;
    while (struct dirent *entry = readdir(dir)) {
        std::string child = path + "/" + entry->d_name;
        if (entry->d_name[0] != '.' && stat(child.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            found.push_back(child);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
    return true;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE|FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (!replay_collect(argv[i], &files)) {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
    }
    std::vector<uint8_t> bytes;
    for (const std::string &file : files) {
        if (!replay_read(file, &bytes)) {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], file.c_str());
            return 1;
        }
        printf("replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
        fflush(stdout);
        // An exact-size copy, so that a read past the end is caught.
        uint8_t *copy = new uint8_t[bytes.size() ? bytes.size() : 1];
        std::copy(bytes.begin(), bytes.end(), copy);
        // The input is handled as the player's main thread would, on its
        // stack; each target runs its fill blocks on the audio thread's.
        size_t size = bytes.size();
        fixtures::on_console_stack(HOST_MAIN_THREAD_STACK,
                                   [copy, size] { LLVMFuzzerTestOneInput(copy, size); });
        delete[] copy;
    }
    printf("%zu inputs replayed\n", files.size());
    return 0;
}
