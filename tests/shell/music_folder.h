// A temporary memory stick with a music folder, for tests of the track scan.
#pragma once

// Before any system header: <sys/stat.h> (also pulled in by gtest) defines
// st_atime and friends as macros, which would rename the listing's fields.
#include <string>
#include <vector>

#include "sce/io.h"

#define MUSIC_FOLDER_SCAN_ROOT "ms0:/PSP/MUSIC/"

class MusicFolder {
  public:
    MusicFolder();
    ~MusicFolder();
    MusicFolder(const MusicFolder &) = delete;
    MusicFolder &operator=(const MusicFolder &) = delete;

    // Paths are relative to the music folder; "" is the music folder itself.
    void make_folder(const std::string &path) const;
    void make_file(const std::string &path) const;
    // Maps ms0:/ to this stick; scan() also walks it into the track list.
    void map() const;
    void scan() const;

  private:
    std::string root_;
};

// "folder/name" for every listed entry, folder relative to the music root.
std::vector<std::string> listed_tracks();

// How many folders the file manager lets one hold open at once: a scan that
// leaves a folder open lowers it.
int openable_folder_count();
