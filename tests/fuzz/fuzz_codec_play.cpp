#include "tests/fuzz/fuzz_codec_play.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/services/host_clock.h"
#include "host/services/host_io.h"
#include "platform/console.h"
#include "sce/io.h"
#include "shell/codec_registry.h"
#include "support/codec_driver.h"

// The RAM folder mapped as ms0:/, made at the first input and removed with the
// last file when the process exits. Written on the fuzzing thread only.
static std::string fuzz_folder;
static std::string fuzz_file;                           // host path of the file written last
static int16_t fuzz_halves[2][AUDIO_BLOCK_FRAMES * 2];  // as the audio thread keeps them

static const char fuzz_folder_prefix[] = "sonavel-fuzz-";

// Empties and removes one of our folders (its files are all we ever write).
static void fuzz_remove_tree(const std::string &folder) {
    if (DIR *dir = opendir(folder.c_str())) {
        while (struct dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.') unlink((folder + "/" + entry->d_name).c_str());
        closedir(dir);
    }
    rmdir(folder.c_str());
}

static void fuzz_remove_folder(void) {
    fuzz_remove_tree(fuzz_folder);
}

// A run that crashed never got to remove its folder: the folders of processes
// that are gone are removed here.
static void fuzz_remove_stale_folders(const char *base) {
    DIR *dir = opendir(base);
    if (dir == nullptr) return;
    size_t prefix = sizeof fuzz_folder_prefix - 1;
    while (struct dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (strncmp(name, fuzz_folder_prefix, prefix) != 0) continue;
        char *end = nullptr;
        long pid = strtol(name + prefix, &end, 10);
        if (end == name + prefix || *end != '\0' || pid <= 0) continue;
        if (kill((pid_t)pid, 0) != 0 && errno == ESRCH)
            fuzz_remove_tree(std::string(base) + "/" + name);
    }
    closedir(dir);
}

// /dev/shm keeps each input off the disk; TMPDIR or /tmp where it is missing.
static void fuzz_prepare_once(void) {
    if (!fuzz_folder.empty()) return;
    const char *base = "/dev/shm";
    struct stat info;
    if (stat(base, &info) != 0 || !S_ISDIR(info.st_mode) || access(base, W_OK) != 0) {
        base = getenv("TMPDIR");
        if (base == nullptr || base[0] == '\0') base = "/tmp";
    }
    fuzz_remove_stale_folders(base);
    std::string folder = std::string(base) + "/" + fuzz_folder_prefix + std::to_string(getpid());
    fuzz_remove_tree(folder);  // left by a process that had our number before
    if (mkdir(folder.c_str(), 0700) != 0 || !host_set_ms0_root(folder.c_str())) {
        fprintf(stderr, "fuzz: cannot make %s\n", folder.c_str());
        abort();
    }
    fuzz_folder = folder;
    atexit(fuzz_remove_folder);
    // The codecs' waits for the screen (after an error line, at the end of a
    // track) then pass at once instead of costing real time on every input.
    host_clock_set_mode(HOST_CLOCK_VIRTUAL);
    fill_codec_registry();
}

static void fuzz_write_file(const std::string &path, const uint8_t *data, size_t size) {
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && fwrite(data, 1, size, file) != size) || fclose(file) != 0) {
        fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        abort();
    }
}

// Descriptors are handed out lowest first, so with nothing left open the next
// open gets the first one.
static void fuzz_check_no_open_file(const char *stick_path) {
    static SceUID first = -1;
    SceUID fd = sceIoOpen(stick_path, PSP_O_RDONLY, 0);
    if (fd < 0) {
        fprintf(stderr, "fuzz: cannot reopen %s\n", stick_path);
        abort();
    }
    sceIoClose(fd);
    if (first < 0) first = fd;
    if (fd != first) {
        fprintf(stderr, "fuzz: the codec left a file open (descriptor %d, first %d)\n", fd, first);
        abort();
    }
}

// The fill blocks, with the position text, the end check and one paused
// block along the way, as the player screen interleaves them.
static void fuzz_play_blocks(PlayerCodec *codec, int blocks) {
    char time_text[CODEC_TIME_TEXT_SIZE];
    for (int block = 0; block < blocks; block++) {
        bool pausing = block == blocks / 2;  // one block paused, then on again
        if (pausing) codec->pause();
        fixtures::CodecDriver::fill(fuzz_halves[block & 1]);
        if (pausing) codec->pause();
        if (codec->time_text != nullptr) {
            codec->time_text(time_text);
            if (memchr(time_text, 0, sizeof time_text) == nullptr) {
                fprintf(stderr, "fuzz: position text not terminated\n");
                abort();
            }
        }
        if (codec->at_end != nullptr) (void)codec->at_end();
    }
}

void fuzz_play_codec_file(const char *file_name, const uint8_t *data, size_t size, int blocks) {
    fuzz_prepare_once();
    std::string host_path = fuzz_folder + "/" + file_name;
    if (!fuzz_file.empty() && fuzz_file != host_path) unlink(fuzz_file.c_str());
    fuzz_file = host_path;
    fuzz_write_file(host_path, data, size);
    std::string stick_path = std::string("ms0:/") + file_name;

    PlayerCodec *codec = codec_for_file(file_name);
    if (codec == nullptr) {
        fprintf(stderr, "fuzz: no codec plays %s\n", file_name);
        abort();
    }
    current_codec = codec;
    fixtures::CodecDriver driver(*codec);
    console_clear();
    if (driver.load(stick_path)) {
        codec->play();
        fixtures::on_console_stack(AUDIO_THREAD_STACK,
                                   [codec, blocks] { fuzz_play_blocks(codec, blocks); });
        codec->stop();
        codec->end();
    }
    // After a refused load nothing more is called for the track.
    fuzz_check_no_open_file(stick_path.c_str());
}
