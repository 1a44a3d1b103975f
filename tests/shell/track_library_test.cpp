// The track scan over real folders (through the file manager's ms0:/ mapping)
// and the order of the sort.
#include "shell/track_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "host/services/host_io.h"
#include "music_folder.h"
#include "shell/codec_registry.h"

namespace {

class TrackLibrary : public ::testing::Test {
  protected:
    void SetUp() override { fill_codec_registry(); }  // claims tst, tsa and tsb
    void TearDown() override { release_track_library(); }
};

TEST_F(TrackLibrary, SkipsHiddenFoldersAndUnclaimedFilesAndSortsByBytes) {
    MusicFolder folder;
    folder.make_folder(".hidden");
    folder.make_file(".hidden/inside.tst");
    folder.make_file("._song.tst");
    folder.make_file("apple.tst");
    folder.make_file("notes.txt");
    folder.make_file("remixtst");  // only the last three characters count
    folder.make_file("st");
    folder.make_folder("sub/deeper");
    folder.make_file("sub/Song.TST");
    folder.make_file("sub/deeper/zebra.tsb");
    folder.make_folder("empty");
    folder.scan();
    EXPECT_EQ(listed_tracks(), (std::vector<std::string>{"._song.tst", "sub/Song.TST", "apple.tst",
                                                         "remixtst", "sub/deeper/zebra.tsb"}));
}

TEST_F(TrackLibrary, EntriesOfOneFolderShareTheirPathText) {
    MusicFolder folder;
    folder.make_folder("a");
    folder.make_file("a/one.tst");
    folder.make_file("a/two.tst");
    folder.scan();
    ASSERT_EQ(track_list.track_count, 2);
    EXPECT_STREQ(track_list.track_entries[0].folder_path, "ms0:/PSP/MUSIC/a/");
    EXPECT_EQ(track_list.track_entries[0].folder_path, track_list.track_entries[1].folder_path);
}

TEST_F(TrackLibrary, EqualNamesKeepTheOrderTheScanMetThem) {
    MusicFolder folder;
    for (const char *path : {"b", "a", "a/c"}) folder.make_folder(path);
    for (const char *path : {"same.tst", "b/same.tst", "a/same.tst", "a/c/same.tst", "a/c/aaa.tst"})
        folder.make_file(path);
    folder.scan();
    // The listing gives names in byte order, sub-folders walked where listed.
    EXPECT_EQ(listed_tracks(), (std::vector<std::string>{"a/c/aaa.tst", "a/c/same.tst",
                                                         "a/same.tst", "b/same.tst", "same.tst"}));
}

TEST_F(TrackLibrary, MissingMusicFolderGivesAnEmptyList) {
    char pattern[] = "/tmp/sonavel-scan-XXXXXX";
    std::string root = mkdtemp(pattern);
    track_list.track_count = 5;
    ASSERT_TRUE(host_set_ms0_root(root.c_str()));
    scan_library(MUSIC_FOLDER_SCAN_ROOT);
    EXPECT_EQ(track_list.track_count, 0);
    rmdir(root.c_str());
}

// A track is listed only when its folder path and name, joined, fit a
// 200-byte block with the terminator: what would not fit is left out whole,
// never cut. The root "ms0:/PSP/MUSIC/" is 15 bytes.
TEST_F(TrackLibrary, TracksWhoseJoinedPathWouldNotFitAreLeftOut) {
    MusicFolder folder;
    std::string longest_name = std::string(180, 'n') + ".tst";  // 184 bytes: 199 joined
    folder.make_file(longest_name);
    for (size_t length : {185, 190, 199, 200})
        folder.make_file(std::string(length - 4, 'o') + ".tst");
    // A 170-byte folder gives a 186-byte path: names up to 13 bytes fit in it.
    std::string deep(170, 'f');
    folder.make_folder(deep);
    folder.make_file(deep + "/123456789.tst");   // 13 bytes
    folder.make_file(deep + "/1234567890.tst");  // 14 bytes
    // A folder whose path fills its block is walked, but no track in it fits.
    std::string full_folder(183, 'g');
    folder.make_folder(full_folder);
    folder.make_file(full_folder + "/a.tst");
    // One whose path does not fit its block is not walked.
    std::string too_long_folder(184, 'h');
    folder.make_folder(too_long_folder);
    folder.make_file(too_long_folder + "/lost.tst");
    folder.scan();
    EXPECT_EQ(listed_tracks(), (std::vector<std::string>{deep + "/123456789.tst", longest_name}));
}

TEST_F(TrackLibrary, CapStopsEveryOpenFolderAndClosesThem) {
    MusicFolder folder;
    // The cap is reached two levels down while "a" and the root are open;
    // nothing listed after that point is taken.
    folder.make_folder("a/b");
    for (int i = 0; i < TRACK_LIST_CAPACITY + 5; i++) {
        char name[32];
        snprintf(name, sizeof name, "a/b/%05d.tst", i);
        folder.make_file(name);
    }
    folder.make_file("a/z.tst");
    folder.make_file("z.tst");
    folder.map();
    int openable_before = openable_folder_count();
    folder.scan();
    EXPECT_EQ(openable_folder_count(), openable_before);
    ASSERT_EQ(track_list.track_count, TRACK_LIST_CAPACITY);
    std::vector<std::string> tracks = listed_tracks();
    EXPECT_EQ(tracks.front(), "a/b/00000.tst");
    EXPECT_EQ(tracks.back(), "a/b/09999.tst");
}

// The order a neighbour-exchange sort gives: what the list must look like.
std::vector<int> exchange_sorted(std::vector<std::pair<std::string, int>> entries) {
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (size_t i = 0; i + 1 < entries.size(); i++) {
            const std::string &a = entries[i].first, &b = entries[i + 1].first;
            if (strcmp(a.c_str(), b.c_str()) > 0) {
                std::swap(entries[i], entries[i + 1]);
                swapped = true;
            }
        }
    }
    std::vector<int> order;
    for (const auto &entry : entries) order.push_back(entry.second);
    return order;
}

TEST(SortTracks, MatchesExchangeSortIncludingTiesCaseAndHighBytes) {
    // Few letters, so names repeat, are prefixes of each other and differ in
    // case; byte 0xE9 must sort after every ASCII letter.
    static const char alphabet[] = {'a', 'B', 'b', 'A', '.', '\xE9'};
    std::mt19937 random(7);
    std::vector<std::pair<std::string, int>> entries;
    std::vector<std::string> names(600);
    std::vector<char> folders(names.size());
    for (size_t i = 0; i < names.size(); i++) {
        size_t length = random() % 4;
        for (size_t c = 0; c < length; c++) names[i] += alphabet[random() % sizeof alphabet];
        entries.push_back({names[i], (int)i});
    }
    // The folder pointer tells which scan position each entry came from.
    track_list.track_count = (int)names.size();
    for (size_t i = 0; i < names.size(); i++) {
        track_list.track_entries[i].file_name = &names[i][0];
        track_list.track_entries[i].folder_path = &folders[i];
    }
    sort_tracks();
    std::vector<int> order;
    for (size_t i = 0; i < names.size(); i++) {
        const TrackEntry &entry = track_list.track_entries[i];
        int scanned_at = (int)(entry.folder_path - folders.data());
        EXPECT_EQ(entry.file_name, names[scanned_at].c_str()) << "fields moved apart at " << i;
        order.push_back(scanned_at);
    }
    EXPECT_EQ(order, exchange_sorted(entries));
    track_list.track_count = 0;
}

}  // namespace
