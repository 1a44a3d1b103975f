/*
 * Writes module files for the tests and reads back sound and position text. Each path helper goes
 * through one folder function, which makes the folder at first use and points ms0:/ at it, so the
 * paths returned resolve there.
 */
#include "tests/mod/mod_test_support.h"

#include <stdio.h>
#include <unistd.h>

#include <filesystem>

#include "codecs/mod/mod_codec.h"
#include "host/services/host_io.h"
#include "shell/codec.h"
#include "support/codec_driver.h"

static std::string mod_test_folder(void) {
    static std::string folder;  // made once per test program, on its main thread
    if (folder.empty()) {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("sonavel_mod_tests_" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        folder = path.string();
        // The folder goes when the test program ends.
        static struct Cleanup {
            ~Cleanup() {
                std::error_code ignored;
                // The cleanup object is built after the folder string and so destroyed before it,
                // which keeps the path valid here; the error code stops a failed removal from
                // throwing out of a destructor.
                std::filesystem::remove_all(folder, ignored);
            }
        } cleanup;
    }
    // Runs on every call, replacing any root set since the last one.
    host_set_ms0_root(folder.c_str());
    return folder;
}

std::string mod_test_write_bytes(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string host_path = mod_test_folder() + "/" + name;
    FILE *file = fopen(host_path.c_str(), "wb");
    if (file != nullptr) {
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
    return "ms0:/" + name;
}

std::string mod_test_write_song(const std::string &name, const ModgenSong &song) {
    return mod_test_write_bytes(name, modgen_encode(song));
}

std::string mod_test_host_path(const std::string &name) {
    return mod_test_folder() + "/" + name;
}

std::string mod_test_missing_path(const std::string &name) {
    // Called only to map ms0:/; no file is made.
    mod_test_folder();
    return "ms0:/" + name;
}

std::vector<int16_t> mod_test_block(void) {
    // 2048 interleaved samples become 1024 stereo frames.
    return fixtures::CodecDriver::codec_block(MOD_TEST_BLOCK_SAMPLES / 2);
}

std::string mod_test_position(void) {
    char text[CODEC_TIME_TEXT_SIZE];
    mod_time_text(text);
    return text;
}
