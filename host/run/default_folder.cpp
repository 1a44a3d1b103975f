// The default music folder, chosen as a desktop music player would.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <utility>

#include "host/run/host_default_folder.h"

#ifndef SONAVEL_DEMO_DIR
// A relative path, so it is looked up from the working directory unless the build defines another.
#define SONAVEL_DEMO_DIR "demo/ms0"
#endif

namespace {

// stat follows links, so a link to a folder counts as one. An empty path is never a folder.
bool is_folder(const std::string &path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An unset variable and an empty one look the same to the callers.
std::string environment(const char *name) {
    const char *value = getenv(name);
    return value != nullptr ? value : "";
}

// "/home/a//" becomes "/home/a", so that paths can be compared as text; the root "/" keeps its
// slash.
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A user-dirs.dirs value: "$HOME/..." or an absolute path, in double quotes.
// Anything else is not a folder the file may name.
std::string expand_user_dir(const std::string &value, const std::string &home) {
    // The length test matters for a lone quote, which would be its own front and back.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return "";
    std::string path = value.substr(1, value.size() - 2);
    // The character after $HOME must end the name: "$HOMEWORK/x" is not expanded and, having no
    // leading slash, is refused below.
    if (path.compare(0, 5, "$HOME") == 0 && (path.size() == 5 || path[5] == '/')) {
        if (home.empty()) return "";
        path = home + path.substr(5);
    }
    return path.empty() || path[0] != '/' ? "" : path;
}

// Returns "" when the file cannot be opened or has no such line. A later line that expand_user_dir
// refuses also replaces an earlier good one with "".
std::string music_dir_from_file(const std::string &file, const std::string &home) {
    std::ifstream in(file);
    std::string line;
    std::string found;
    const std::string key = "XDG_MUSIC_DIR=";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        // The key has 14 characters. For XDG_MUSIC_DIR="$HOME/Music" start is 0 and end is 26, so
        // the length is 26 + 1 - 0 - 14 = 13: the value with its quotes.
        size_t end = line.find_last_not_of(" \t\r");
        found = expand_user_dir(line.substr(start + key.size(), end + 1 - start - key.size()),
                                home);  // the last one counts, as when the shell reads it
    }
    return found;
}

// bin/../share/sonavel/demo beside the running program, when it exists.
std::string installed_demo_dir() {
    char self[PATH_MAX];
    // readlink writes no terminator, so one byte is kept back for it.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "";
    self[length] = '\0';
    std::string program(self);
    size_t slash = program.rfind('/');
    if (slash == std::string::npos) return "";
    std::string demo = program.substr(0, slash) + "/../share/sonavel/demo";
    char real[PATH_MAX];
    // realpath resolves the ".." and fails when the folder does not exist, which is how a program
    // run from its build folder ends up with "".
    if (realpath(demo.c_str(), real) == nullptr || !is_folder(real)) return "";
    return real;
}

// The walk's bounds: past them the folder is taken to hold music.
constexpr int kMostEntries = 20000;
// The starting folder has depth 0, so folders down to depth 32 are read and one at 33 gives -1.
constexpr int kDeepest = 32;

// One walk shares this through its whole recursion, so the entry bound covers the tree and not a
// single folder.
struct PlayableWalk {
    HostPlayableName plays;
    int entries = 0;
    std::set<std::pair<dev_t, ino_t>> walked;  // a folder reached twice through links counts once
};

// 1: found one; 0: none here; -1: the bounds were reached.
int walk_for_playable(PlayableWalk &walk, const std::string &folder, int depth) {
    struct stat info;
    // Device and inode identify a folder whatever path led to it, so a link back to a parent ends
    // here instead of looping. A folder that cannot be read counts as empty.
    if (stat(folder.c_str(), &info) != 0 || !walk.walked.insert({info.st_dev, info.st_ino}).second)
        return 0;
    if (depth > kDeepest) return -1;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    int found = 0;
    while (found == 0) {
        dirent *entry = readdir(dir);
        if (entry == nullptr) break;
        // Besides hidden names this skips "." and ".."; following ".." would lead the walk out of
        // the folder.
        if (entry->d_name[0] == '.') continue;
        if (++walk.entries > kMostEntries) {
            found = -1;
            break;
        }
        std::string path = folder + "/" + entry->d_name;
        // Follows links and drops dangling ones. The folder's own figures in info are already
        // stored in walked, so it can be reused.
        if (stat(path.c_str(), &info) != 0) continue;
        // A 1 or -1 from below ends this loop too, so the answer passes straight up while each
        // level still closes its own dir.
        if (S_ISDIR(info.st_mode))
            found = walk_for_playable(walk, path, depth + 1);
        else if (S_ISREG(info.st_mode) && (walk.plays == nullptr || walk.plays(entry->d_name)))
            found = 1;
    }
    closedir(dir);
    return found;
}

}  // namespace

bool host_folder_holds_playable(const std::string &folder, HostPlayableName plays) {
    PlayableWalk walk;
    walk.plays = plays;
    // Reaching the bounds (-1) counts as yes, so a huge library is not mistaken for an empty one.
    return walk_for_playable(walk, folder, 0) != 0;
}

std::string host_xdg_music_dir() {
    std::string home = without_trailing_slashes(environment("HOME"));
    std::string music = environment("XDG_MUSIC_DIR");
    // A relative path is treated as unset and the file is asked instead.
    if (music.empty() || music[0] != '/') {
        std::string config = environment("XDG_CONFIG_HOME");
        if (config.empty() || config[0] != '/') config = home.empty() ? "" : home + "/.config";
        music = config.empty() ? "" : music_dir_from_file(config + "/user-dirs.dirs", home);
    }
    music = without_trailing_slashes(music);
    // The home folder means "none". "$HOME/" in the file arrives here as the home path once its
    // slash is stripped.
    if (music.empty() || music == home) return "";
    return music;
}

HostDefaultFolder host_default_folder(HostPlayableName plays) {
    HostDefaultFolder folder;
    std::string demo = installed_demo_dir();
    // Finding the installed demo folder is what marks the program as installed; without it the
    // user's music folders are not looked at.
    if (demo.empty()) {
        folder.path = SONAVEL_DEMO_DIR;
        folder.reason = "the source tree's demo folder";
        return folder;
    }
    std::string xdg = host_xdg_music_dir();
    std::string home = without_trailing_slashes(environment("HOME"));
    // xdg may be "", which is_folder refuses, so ~/Music is tried next, also when XDG_MUSIC_DIR
    // named the home folder.
    if (is_folder(xdg)) {
        folder = {xdg, HOST_FOLDER_MUSIC, "your music folder, XDG_MUSIC_DIR", ""};
    } else if (!home.empty() && is_folder(home + "/Music")) {
        folder = {home + "/Music", HOST_FOLDER_MUSIC, "your music folder, ~/Music", ""};
    } else {
        // Returns at once, because the check for playable files below is meant for a music folder.
        return {demo, HOST_FOLDER_MS0, "the installed demo folder: no music folder found", ""};
    }
    // A desktop makes an empty ~/Music for every new user: an empty list would
    // greet them without a word.
    if (!host_folder_holds_playable(folder.path, plays))
        folder = {demo, HOST_FOLDER_MS0,
                  "the installed demo folder: your music folder " + folder.path +
                      " holds nothing playable",
                  folder.path};
    return folder;
}
