// The default music folder, chosen as a desktop music player would.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "host/run/host_default_folder.h"

#ifndef SONAVEL_DEMO_DIR
#define SONAVEL_DEMO_DIR "demo/ms0"
#endif

namespace {

bool is_folder(const std::string &path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string environment(const char *name) {
    const char *value = getenv(name);
    return value != nullptr ? value : "";
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A user-dirs.dirs value: "$HOME/..." or an absolute path, in double quotes.
// Anything else is not a folder the file may name.
std::string expand_user_dir(const std::string &value, const std::string &home) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return "";
    std::string path = value.substr(1, value.size() - 2);
    if (path.compare(0, 5, "$HOME") == 0 && (path.size() == 5 || path[5] == '/')) {
        if (home.empty()) return "";
        path = home + path.substr(5);
    }
    return path.empty() || path[0] != '/' ? "" : path;
}

std::string music_dir_from_file(const std::string &file, const std::string &home) {
    std::ifstream in(file);
    std::string line;
    std::string found;
    const std::string key = "XDG_MUSIC_DIR=";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        size_t end = line.find_last_not_of(" \t\r");
        found = expand_user_dir(line.substr(start + key.size(), end + 1 - start - key.size()),
                                home);  // the last one counts, as when the shell reads it
    }
    return found;
}

// bin/../share/sonavel/demo beside the running program, when it exists.
std::string installed_demo_dir() {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "";
    self[length] = '\0';
    std::string program(self);
    size_t slash = program.rfind('/');
    if (slash == std::string::npos) return "";
    std::string demo = program.substr(0, slash) + "/../share/sonavel/demo";
    char real[PATH_MAX];
    if (realpath(demo.c_str(), real) == nullptr || !is_folder(real)) return "";
    return real;
}

}  // namespace

std::string host_xdg_music_dir() {
    std::string home = without_trailing_slashes(environment("HOME"));
    std::string music = environment("XDG_MUSIC_DIR");
    if (music.empty() || music[0] != '/') {
        std::string config = environment("XDG_CONFIG_HOME");
        if (config.empty() || config[0] != '/') config = home.empty() ? "" : home + "/.config";
        music = config.empty() ? "" : music_dir_from_file(config + "/user-dirs.dirs", home);
    }
    music = without_trailing_slashes(music);
    if (music.empty() || music == home) return "";
    return music;
}

HostDefaultFolder host_default_folder() {
    HostDefaultFolder folder;
    std::string demo = installed_demo_dir();
    if (demo.empty()) {
        folder.path = SONAVEL_DEMO_DIR;
        folder.reason = "the source tree's demo folder";
        return folder;
    }
    std::string xdg = host_xdg_music_dir();
    std::string home = without_trailing_slashes(environment("HOME"));
    if (is_folder(xdg)) {
        folder = {xdg, HOST_FOLDER_MUSIC, "your music folder, XDG_MUSIC_DIR"};
    } else if (!home.empty() && is_folder(home + "/Music")) {
        folder = {home + "/Music", HOST_FOLDER_MUSIC, "your music folder, ~/Music"};
    } else {
        folder = {demo, HOST_FOLDER_MS0, "the installed demo folder: no music folder found"};
    }
    return folder;
}
