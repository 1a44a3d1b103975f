// The ms0:/ mapping: escapes refused, listing order, reading and seeking.
#include "sce/io.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/services/host_io.h"
#include "sce/errors.h"

namespace {

class Ms0 : public ::testing::Test {
  protected:
    void SetUp() override {
        char root_template[] = "/tmp/sonavel-ms0-XXXXXX";
        char outside_template[] = "/tmp/sonavel-out-XXXXXX";
        ASSERT_NE(mkdtemp(root_template), nullptr);
        ASSERT_NE(mkdtemp(outside_template), nullptr);
        root_ = root_template;
        outside_ = outside_template;
        write(root_ + "/b.txt", "0123456789");
        write(root_ + "/A.mp3", "");
        write(root_ + "/a.mp3", "abc");
        write(root_ + "/_x", "");
        ASSERT_EQ(mkdir((root_ + "/sub").c_str(), 0755), 0);
        write(root_ + "/sub/deep.ogg", "deep");
        write(outside_ + "/secret", "secret");
        ASSERT_EQ(symlink(outside_.c_str(), (root_ + "/escape").c_str()), 0);
        ASSERT_EQ(symlink("sub", (root_ + "/inside").c_str()), 0);
        ASSERT_TRUE(host_set_ms0_root(root_.c_str()));
    }
    void TearDown() override {
        std::string command = "rm -rf '" + root_ + "' '" + outside_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static void write(const std::string &path, const std::string &text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string root_, outside_;
};

TEST_F(Ms0, OpensOnlyPathsThatStayInsideTheRoot) {
    struct Case {
        const char *path;
        bool opens;
    };
    const Case cases[] = {
        {"ms0:/b.txt", true},
        {"ms0://b.txt", true},
        {"ms0:/sub/../b.txt", true},
        {"ms0:/./sub/deep.ogg", true},
        {"ms0:/inside/deep.ogg", true},  // a link that stays inside
        {"ms0:/../b.txt", false},
        {"ms0:/sub/../../b.txt", false},  // climbs above the root on the way
        {"ms0:/escape/secret", false},    // a link out of the root
        {"ms0://etc/passwd", false},
        {"ms0:/missing", false},
        {"ms0:/sub", false},  // a folder is not a file
        {"host0:/b.txt", false},
        {"/etc/passwd", false},
        {"b.txt", false},
        {"ms0:b.txt", false},
    };
    for (const Case &c : cases) {
        SceUID fd = sceIoOpen(c.path, PSP_O_RDONLY, 0777);
        EXPECT_EQ(fd > 0, c.opens) << c.path << " gave " << fd;
        if (fd > 0) {
            EXPECT_EQ(sceIoClose(fd), 0);
        }
    }
    EXPECT_LT(sceIoOpen(nullptr, PSP_O_RDONLY, 0), 0);
    EXPECT_LT(sceIoDopen("ms0:/escape"), 0);
    EXPECT_LT(sceIoDopen("ms0:/.."), 0);
}

TEST_F(Ms0, OddPathsAreRefusedOrStayInside) {
    ASSERT_EQ(mkfifo((root_ + "/pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("loop", (root_ + "/loop").c_str()), 0);
    ASSERT_EQ(symlink("/", (root_ + "/slash").c_str()), 0);
    ASSERT_EQ(symlink((outside_ + "/secret").c_str(), (root_ + "/absolute").c_str()), 0);
    std::string too_long = "ms0:/";
    while (too_long.size() < 100000) too_long += "sub/";
    const char *refused[] = {"",
                             "ms0",
                             "MS0:/b.txt",
                             "ms0:\\b.txt",
                             "ms0:/pipe",
                             "ms0:/loop",
                             "ms0:/slash/etc/passwd",
                             "ms0:/absolute",
                             "ms0:/\x01\xff\x7f",
                             too_long.c_str()};
    for (const char *path : refused) {
        EXPECT_LT(sceIoOpen(path, PSP_O_RDONLY, 0), 0) << path;
        EXPECT_LT(sceIoDopen(path), 0) << path;
    }
    // "ms0:" alone is the root folder, not a file.
    EXPECT_LT(sceIoOpen("ms0:", PSP_O_RDONLY, 0), 0);
    SceUID dir = sceIoDopen("ms0:");
    EXPECT_GT(dir, 0);
    if (dir > 0) {
        EXPECT_EQ(sceIoDclose(dir), 0);
    }
}

// A folder on the way swapped for a link out between the path's check and the
// open must not let a read out of the root.
TEST_F(Ms0, SwappingAFolderForALinkOutNeverLeaksTheOutside) {
    ASSERT_EQ(mkdir((outside_ + "/sub").c_str(), 0755), 0);
    write(outside_ + "/sub/deep.ogg", "secret");
    std::atomic<bool> stop{false};
    std::string folder = root_ + "/sub", aside = root_ + "/sub.aside";
    std::thread swapper([&] {
        while (!stop.load()) {
            rename(folder.c_str(), aside.c_str());
            symlink((outside_ + "/sub").c_str(), folder.c_str());
            unlink(folder.c_str());
            rename(aside.c_str(), folder.c_str());
        }
    });
    int leaks = 0;
    for (int i = 0; i < 20000; i++) {
        SceUID fd = sceIoOpen("ms0:/sub/deep.ogg", PSP_O_RDONLY, 0);
        if (fd < 0) continue;
        char data[8] = {};
        if (sceIoRead(fd, data, 6) == 6 && std::string(data, 6) == "secret") leaks++;
        sceIoClose(fd);
        SceUID dir = sceIoDopen("ms0:/sub");
        if (dir < 0) continue;
        SceIoDirent entry;
        while (sceIoDread(dir, &entry) > 0) {
        }
        sceIoDclose(dir);
    }
    stop.store(true);
    swapper.join();
    EXPECT_EQ(leaks, 0);
}

TEST_F(Ms0, RefusesEveryWayOfWriting) {
    const int flags[] = {0,
                         PSP_O_WRONLY,
                         PSP_O_RDWR,
                         PSP_O_RDONLY | PSP_O_CREAT,
                         PSP_O_RDONLY | PSP_O_TRUNC,
                         PSP_O_RDONLY | PSP_O_APPEND};
    for (int flag : flags) {
        EXPECT_EQ(sceIoOpen("ms0:/b.txt", flag, 0777), SCE_ERROR_ACCESS_DENIED) << flag;
        EXPECT_EQ(sceIoOpen("ms0:/new.txt", flag, 0777) < 0, true) << flag;
    }
    struct stat info;
    EXPECT_NE(stat((root_ + "/new.txt").c_str(), &info), 0);
}

TEST_F(Ms0, ListsDotEntriesFirstThenNamesInByteOrder) {
    SceUID dir = sceIoDopen("ms0:/");
    ASSERT_GT(dir, 0);
    std::vector<std::string> names;
    std::vector<unsigned> attributes;
    std::vector<SceOff> sizes;
    SceIoDirent entry;
    int result;
    while ((result = sceIoDread(dir, &entry)) > 0) {
        names.push_back(entry.d_name);
        attributes.push_back(entry.d_stat.st_attr);
        sizes.push_back(entry.d_stat.st_size);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sceIoDread(dir, &entry), 0);
    // Capitals before small letters; the link out of the root is not listed,
    // nor the link to sub: the folder itself is.
    const std::vector<std::string> expected = {".", "..", "A.mp3", "_x", "a.mp3", "b.txt", "sub"};
    EXPECT_EQ(names, expected);
    ASSERT_EQ(names.size(), expected.size());
    EXPECT_EQ(attributes[0] & FIO_SO_IFDIR, (unsigned)FIO_SO_IFDIR);
    EXPECT_EQ(attributes[4], (unsigned)FIO_SO_IFREG);
    EXPECT_EQ(sizes[4], 3);
    EXPECT_EQ(attributes[6], (unsigned)FIO_SO_IFDIR);
    EXPECT_EQ(sceIoDclose(dir), 0);
    EXPECT_EQ(sceIoDclose(dir), SCE_ERROR_BAD_FILE);
    EXPECT_EQ(sceIoDread(dir, &entry), SCE_ERROR_BAD_FILE);
}

// A link back to the folder itself or to a folder above it would make a walk
// of the tree endless: such links are not listed (others still are).
TEST_F(Ms0, LinksBackUpTheTreeAreNotListed) {
    ASSERT_EQ(symlink(".", (root_ + "/sub/self").c_str()), 0);
    ASSERT_EQ(symlink("..", (root_ + "/sub/up").c_str()), 0);
    ASSERT_EQ(symlink(root_.c_str(), (root_ + "/sub/root").c_str()), 0);
    ASSERT_EQ(symlink("../sub/deep.ogg", (root_ + "/sub/song.ogg").c_str()), 0);
    ASSERT_EQ(symlink("../inside", (root_ + "/sub/again").c_str()), 0);
    SceUID dir = sceIoDopen("ms0:/sub");
    ASSERT_GT(dir, 0);
    std::vector<std::string> names;
    SceIoDirent entry;
    while (sceIoDread(dir, &entry) > 0) names.push_back(entry.d_name);
    EXPECT_EQ(sceIoDclose(dir), 0);
    const std::vector<std::string> expected = {".", "..", "deep.ogg", "song.ogg"};
    EXPECT_EQ(names, expected);
    // Opening through them is still fine: only the listing leaves them out.
    SceUID fd = sceIoOpen("ms0:/sub/up/sub/self/deep.ogg", PSP_O_RDONLY, 0);
    EXPECT_GT(fd, 0);
    if (fd > 0) {
        EXPECT_EQ(sceIoClose(fd), 0);
    }
}

// Every file below a folder, walked as the track scan walks it: depth first,
// each sub-folder opened while its parent is still open. Stops at 1000 folders.
void walk(const std::string &path, std::vector<std::string> *files, int *folders) {
    if (++*folders > 1000) return;
    SceUID dir = sceIoDopen(path.c_str());
    if (dir <= 0) return;
    SceIoDirent entry;
    while (sceIoDread(dir, &entry) > 0) {
        std::string name = entry.d_name;
        if ((entry.d_stat.st_attr & FIO_SO_IFDIR) == 0)
            files->push_back(path + name);
        else if (name[0] != '.')
            walk(path + name + "/", files, folders);
    }
    sceIoDclose(dir);
}

// Two folders that each hold two links to the other: a walk meets each folder
// once (by device and inode), so it ends and lists every file once; a second
// walk lists the same again.
TEST_F(Ms0, AFolderReachedAgainThroughLinksIsWalkedOnce) {
    for (const char *folder : {"/loop", "/loop/A", "/loop/B"})
        ASSERT_EQ(mkdir((root_ + folder).c_str(), 0755), 0);
    write(root_ + "/loop/A/a.mp3", "a");
    write(root_ + "/loop/B/b.mp3", "b");
    for (const char *link : {"/loop/A/toB1", "/loop/A/toB2"})
        ASSERT_EQ(symlink("../B", (root_ + link).c_str()), 0);
    for (const char *link : {"/loop/B/toA1", "/loop/B/toA2"})
        ASSERT_EQ(symlink("../A", (root_ + link).c_str()), 0);
    for (int round = 0; round < 2; round++) {
        std::vector<std::string> files;
        int folders = 0;
        walk("ms0:/loop/", &files, &folders);
        EXPECT_EQ(folders, 3) << round;
        const std::vector<std::string> expected = {"ms0:/loop/A/a.mp3", "ms0:/loop/B/b.mp3"};
        EXPECT_EQ(files, expected) << round;
    }
    // Started inside one of them, the other is reached once through a link.
    std::vector<std::string> files;
    int folders = 0;
    walk("ms0:/loop/A/", &files, &folders);
    const std::vector<std::string> expected = {"ms0:/loop/A/a.mp3", "ms0:/loop/A/toB1/b.mp3"};
    EXPECT_EQ(files, expected);
    EXPECT_EQ(folders, 2);
}

TEST_F(Ms0, ReadsAndSeeksWithinTheFile) {
    SceUID fd = sceIoOpen("ms0:/b.txt", PSP_O_RDONLY, 0777);
    ASSERT_GT(fd, 0);
    char data[16] = {};
    EXPECT_EQ(sceIoRead(fd, data, 4), 4);
    EXPECT_EQ(std::string(data, 4), "0123");
    EXPECT_EQ(sceIoLseek(fd, 0, PSP_SEEK_END), 10);
    EXPECT_EQ(sceIoLseek32(fd, -3, PSP_SEEK_CUR), 7);
    EXPECT_EQ(sceIoRead(fd, data, sizeof data), 3);
    EXPECT_EQ(std::string(data, 3), "789");
    EXPECT_EQ(sceIoRead(fd, data, sizeof data), 0);
    EXPECT_LT(sceIoLseek(fd, -1, PSP_SEEK_SET), 0);
    EXPECT_EQ(sceIoLseek(fd, 0, 3), SCE_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(sceIoRead(fd, nullptr, 4), SCE_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_EQ(sceIoClose(fd), SCE_ERROR_BAD_FILE);
    EXPECT_EQ(sceIoRead(fd, data, 1), SCE_ERROR_BAD_FILE);
    EXPECT_EQ(sceIoLseek(12345, 0, PSP_SEEK_SET), SCE_ERROR_BAD_FILE);
}

// A plain music folder stands for ms0:/PSP/MUSIC/ and nothing else of the stick.
TEST_F(Ms0, MusicFolderStandsForTheMusicPathAlone) {
    ASSERT_TRUE(host_set_music_root(root_.c_str()));
    struct Case {
        const char *path;
        bool opens;
    };
    const Case cases[] = {
        {"ms0:/PSP/MUSIC/b.txt", true},
        {"ms0:/psp/Music/sub/deep.ogg", true},  // the stick's names ignore case
        {"ms0:/PSP/MUSIC/inside/deep.ogg", true},
        {"ms0:/PSP/MUSIC/sub/../b.txt", true},
        {"ms0:/b.txt", false},
        {"ms0:/PSP/b.txt", false},
        {"ms0:/PSP/MUSIC/../MUSIC/b.txt", true},  // names are resolved before the mapping
        {"ms0:/PSP/MUSIC/../../b.txt", false},
        {"ms0:/PSP/MUSIC/escape/secret", false},
    };
    for (const Case &c : cases) {
        SceUID fd = sceIoOpen(c.path, PSP_O_RDONLY, 0777);
        EXPECT_EQ(fd > 0, c.opens) << c.path << " gave " << fd;
        if (fd > 0) {
            EXPECT_EQ(sceIoClose(fd), 0);
        }
    }
    SceUID dir = sceIoDopen("ms0:/PSP/MUSIC/");
    ASSERT_GT(dir, 0);
    std::vector<std::string> names;
    SceIoDirent entry;
    while (sceIoDread(dir, &entry) > 0) names.push_back(entry.d_name);
    EXPECT_EQ(sceIoDclose(dir), 0);
    // The link to sub is left out: sub itself is listed.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A.mp3", "_x", "a.mp3", "b.txt", "sub"}));
    EXPECT_LT(sceIoDopen("ms0:/"), 0);
    EXPECT_LT(sceIoDopen("ms0:/PSP"), 0);
    // A memory stick again afterwards.
    ASSERT_TRUE(host_set_ms0_root(root_.c_str()));
    SceUID fd = sceIoOpen("ms0:/b.txt", PSP_O_RDONLY, 0);
    EXPECT_GT(fd, 0);
    if (fd > 0) {
        EXPECT_EQ(sceIoClose(fd), 0);
    }
    EXPECT_FALSE(host_set_music_root((root_ + "/b.txt").c_str()));
}

TEST_F(Ms0, DescriptorTableIsBounded) {
    std::vector<SceUID> open;
    SceUID fd;
    while ((fd = sceIoOpen("ms0:/b.txt", PSP_O_RDONLY, 0)) > 0 && open.size() < 1000)
        open.push_back(fd);
    EXPECT_EQ(fd, SCE_ERROR_TOO_MANY_FILES);
    EXPECT_GE(open.size(), 16u);
    EXPECT_LT(open.size(), 1000u);
    ASSERT_EQ(sceIoClose(open.back()), 0);
    open.pop_back();
    fd = sceIoOpen("ms0:/b.txt", PSP_O_RDONLY, 0);
    EXPECT_GT(fd, 0);
    open.push_back(fd);
    for (SceUID each : open) EXPECT_EQ(sceIoClose(each), 0);
}

}  // namespace
