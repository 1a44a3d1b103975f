#include "tests/fuzz/fuzz_codec_play.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/host_clock.h"
#include "host/host_io.h"
#include "platform/audio.h"
#include "platform/console.h"
#include "sce/io.h"
#include "shell/codec.h"

// The RAM folder mapped as ms0:/, made at the first input and removed with the
// last file when the process exits. Written on the fuzzing thread only.
static std::string fuzz_folder;
static std::string fuzz_file;  // host path of the file written last
static int16_t fuzz_halves[2][AUDIO_BLOCK_FRAMES * 2];

static void fuzz_remove_folder(void) {
    if (!fuzz_file.empty()) unlink(fuzz_file.c_str());
    rmdir(fuzz_folder.c_str());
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
    std::string pattern = std::string(base) + "/sonavel-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr || !host_set_ms0_root(pattern.c_str())) {
        fprintf(stderr, "fuzz: cannot make a folder under %s\n", base);
        abort();
    }
    fuzz_folder = pattern;
    atexit(fuzz_remove_folder);
    // The codecs' waits for the screen (after an error line, at the end of a
    // track) then pass at once instead of costing real time on every input.
    host_clock_set_mode(HOST_CLOCK_VIRTUAL);
    fill_codec_registry();
    console_init();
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
    console_clear();
    codec->init(0);
    if (codec->load(stick_path.c_str()) != 0) {
        codec->play();
        char time_text[CODEC_TIME_TEXT_SIZE];
        for (int block = 0; block < blocks; block++) {
            // Unwritten frames keep what the half held before, as on the audio thread.
            bool pausing = block == blocks / 2;  // one block paused, then on again
            if (pausing) codec->pause();
            AudioFillCallback callback = audio_get_channel_callback(0);
            if (callback != nullptr) callback(fuzz_halves[block & 1], AUDIO_BLOCK_FRAMES);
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
        codec->stop();
        codec->end();
    }
    // After a refused load nothing more is called for the track.
    fuzz_check_no_open_file(stick_path.c_str());
}
