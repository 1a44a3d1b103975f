// Walks the music folder into the track list and sorts it.
#include "shell/track_library.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "sce/io.h"
#include "shell/codec_registry.h"

// Main thread only. Filled by scan_library, read-only afterwards.
TrackList track_list;
// Set when a heap block could not be had: every open folder's loop then ends
// at its next test, as it does at the cap, and each folder is still closed.
static bool scan_out_of_memory = false;
// The root the last scan started from; it belongs to the caller.
static const char *scan_root = nullptr;

static bool scan_may_continue(void) {
    return track_list.track_count < TRACK_LIST_CAPACITY && !scan_out_of_memory;
}

// A 200-byte block holding parent + name + "/", or null when that would not
// fit (the folder is then skipped) or the heap is exhausted (the scan stops).
static char *scan_make_folder_path(const char *parent, const char *name) {
    size_t parent_length = strlen(parent);
    size_t name_length = strlen(name);
    if (parent_length + name_length + 2 > TRACK_TEXT_SIZE) return nullptr;
    char *path = static_cast<char *>(malloc(TRACK_TEXT_SIZE));
    if (path == nullptr) {
        scan_out_of_memory = true;
        return nullptr;
    }
    memcpy(path, parent, parent_length);
    memcpy(path + parent_length, name, name_length);
    path[parent_length + name_length] = '/';
    path[parent_length + name_length + 1] = '\0';
    return path;
}

static void scan_add_file(const char *folder_path, const char *name) {
    size_t name_length = strlen(name);
    // A track is played through its folder and name joined in a block of the
    // same size, so one whose joined path would not fit (its name alone
    // included) is left out rather than listed and then refused, or cut.
    if (strlen(folder_path) + name_length >= TRACK_TEXT_SIZE) return;
    char *block = static_cast<char *>(malloc(TRACK_TEXT_SIZE));
    if (block == nullptr) {
        scan_out_of_memory = true;
        return;
    }
    memcpy(block, name, name_length + 1);
    TrackEntry *entry = &track_list.track_entries[track_list.track_count++];
    entry->file_name = block;
    entry->folder_path = folder_path;
}

// Whether an entry taken since first_new lives directly in this folder; a
// folder with no track of its own needs no path block.
static bool scan_folder_is_used(const char *folder_path, int first_new) {
    for (int i = first_new; i < track_list.track_count; i++)
        if (track_list.track_entries[i].folder_path == folder_path) return true;
    return false;
}

void scan_folder(const char *folder_path) {
    SceUID folder = sceIoDopen(folder_path);
    if (folder <= 0) return;
    // Each level keeps its own listing record; the walk is at most as deep as
    // 200-byte paths allow, so the stack stays small.
    SceIoDirent listing;
    int read_result = 1;
    while (read_result > 0 && scan_may_continue()) {
        memset(&listing, 0, sizeof listing);
        read_result = sceIoDread(folder, &listing);
        if (read_result <= 0) break;
        // The listing's name field need not be terminated.
        listing.d_name[sizeof listing.d_name - 1] = '\0';
        const char *name = listing.d_name;
        if (listing.d_stat.st_attr & FIO_SO_IFDIR) {
            if (name[0] == '.') continue;  // ".", ".." and hidden folders
            char *sub_folder = scan_make_folder_path(folder_path, name);
            if (sub_folder == nullptr) continue;
            int first_new = track_list.track_count;
            scan_folder(sub_folder);
            if (!scan_folder_is_used(sub_folder, first_new)) free(sub_folder);
        } else if (name[0] != '\0' && codec_is_playable(name)) {
            scan_add_file(folder_path, name);
        }
    }
    sceIoDclose(folder);
}

static bool sort_name_before(const TrackEntry &a, const TrackEntry &b) {
    // strcmp compares as unsigned bytes, a prefix first.
    return strcmp(a.file_name, b.file_name) < 0;
}

void sort_tracks(void) {
    // A stable sort gives exactly the order of repeated neighbour exchanges
    // (equal names keep scan order) without their quadratic cost.
    std::stable_sort(track_list.track_entries, track_list.track_entries + track_list.track_count,
                     sort_name_before);
}

void scan_library(const char *root_path) {
    track_list.track_count = 0;
    scan_root = root_path;
    scan_out_of_memory = false;
    scan_folder(root_path);
    sort_tracks();
}

void release_track_library(void) {
    std::vector<const char *> folders;
    for (int i = 0; i < track_list.track_count; i++) {
        TrackEntry *entry = &track_list.track_entries[i];
        free(entry->file_name);
        if (entry->folder_path != scan_root) folders.push_back(entry->folder_path);
    }
    // Entries of one folder share its block: free each block once.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const char *folder : folders) free(const_cast<char *>(folder));
    track_list.track_count = 0;
}
