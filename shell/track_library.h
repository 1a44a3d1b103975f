// The track library: every playable file below the music folder, walked once
// at start-up and sorted by file name. Read-only after the scan.
#pragma once

#define TRACK_LIST_CAPACITY 10000
#define TRACK_TEXT_SIZE 200  // name and folder path blocks, terminator included

typedef struct TrackEntry {
    char *file_name;          // the name as the listing gave it, without folder
    const char *folder_path;  // ends in "/"; shared by every entry of one folder
} TrackEntry;

typedef struct TrackList {
    TrackEntry track_entries[TRACK_LIST_CAPACITY];
    int track_count;
} TrackList;

// Written by the scan on the main thread, read-only afterwards.
extern TrackList track_list;

// Empties the list, walks root_path depth first and sorts the result.
// root_path must end in "/" and stay alive for the program's life.
void scan_library(const char *root_path);
// Appends the playable files of one folder and, depth first, of its sub-folders.
void scan_folder(const char *folder_path);
// Orders the list by file name as unsigned bytes; equal names keep scan order.
void sort_tracks(void);

// Hands every block of the list back and empties it. The player keeps its
// list for life; tools and tests that scan again and again call this between
// scans.
void release_track_library(void);
