// The ms0:/ mapping: escapes refused, listing order, reading and seeking.
#include "sce/io.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/host_io.h"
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
    // Capitals before small letters; the link out of the root is not listed.
    const std::vector<std::string> expected = {".",     "..",    "A.mp3",  "_x",
                                               "a.mp3", "b.txt", "inside", "sub"};
    EXPECT_EQ(names, expected);
    ASSERT_EQ(names.size(), expected.size());
    EXPECT_EQ(attributes[0] & FIO_SO_IFDIR, (unsigned)FIO_SO_IFDIR);
    EXPECT_EQ(attributes[4], (unsigned)FIO_SO_IFREG);
    EXPECT_EQ(sizes[4], 3);
    EXPECT_EQ(attributes[6], (unsigned)FIO_SO_IFDIR);
    EXPECT_EQ(attributes[7], (unsigned)FIO_SO_IFDIR);
    EXPECT_EQ(sceIoDclose(dir), 0);
    EXPECT_EQ(sceIoDclose(dir), SCE_ERROR_BAD_FILE);
    EXPECT_EQ(sceIoDread(dir, &entry), SCE_ERROR_BAD_FILE);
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
