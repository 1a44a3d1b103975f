/*
 * Builds a throwaway directory that stands in for the memory stick and points the host's ms0: at
 * it, so that scan_library can walk it. Folders and files go in first, then scan().
 * listed_tracks() reads the global track_list, not a MusicFolder, so it reports what that list
 * holds at the time.
 */
#include "music_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>

#include "host/services/host_io.h"
#include "shell/track_library.h"

MusicFolder::MusicFolder() {
    char pattern[] = "/tmp/sonavel-scan-XXXXXX";
    // mkdtemp rewrites the X's in pattern itself, so made points into this local array until root_
    // copies it.
    const char *made = mkdtemp(pattern);
    if (made == nullptr) ADD_FAILURE() << "could not make a temporary folder";
    root_ = made != nullptr ? made : "/nonexistent";
    make_folder("");
}

MusicFolder::~MusicFolder() {
    std::string command = "rm -rf '" + root_ + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << root_;
}

void MusicFolder::make_folder(const std::string &path) const {
    std::string command = "mkdir -p '" + root_ + "/PSP/MUSIC/" + path + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "could not make " << path;
}

void MusicFolder::make_file(const std::string &path) const {
    std::ofstream(root_ + "/PSP/MUSIC/" + path) << "x";
}

void MusicFolder::map() const {
    if (!host_set_ms0_root(root_.c_str())) ADD_FAILURE() << "could not map " << root_;
}

void MusicFolder::scan() const {
    map();
    scan_library(MUSIC_FOLDER_SCAN_ROOT);
}

std::vector<std::string> listed_tracks() {
    std::vector<std::string> tracks;
    size_t root_length = strlen(MUSIC_FOLDER_SCAN_ROOT);
    for (int i = 0; i < track_list.track_count; i++) {
        const TrackEntry &entry = track_list.track_entries[i];
        // Skips the 15 characters of the root: "ms0:/PSP/MUSIC/sub/" leaves "sub/". No slash is
        // added before the name.
        tracks.push_back(std::string(entry.folder_path + root_length) + entry.file_name);
    }
    return tracks;
}

int openable_folder_count() {
    std::vector<SceUID> held;
    for (int i = 0; i < 4096; i++) {
        SceUID folder = sceIoDopen(MUSIC_FOLDER_SCAN_ROOT);
        if (folder <= 0) break;
        held.push_back(folder);
    }
    // Closed only after the count, since each folder must stay open to use up a slot.
    for (SceUID folder : held) sceIoDclose(folder);
    return (int)held.size();
}
