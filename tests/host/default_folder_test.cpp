// The user's music folder as the XDG user-dirs file or the environment name it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "host/run/host_default_folder.h"

namespace {

// Gives each test a fresh home folder with an empty .config and a second config folder, and clears
// the variables that could point elsewhere. The environment belongs to the whole process, so the
// previous values are put back afterwards.
class XdgMusic : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char home_template[] = "/tmp/sonavel-home-XXXXXX";
        ASSERT_NE(mkdtemp(home_template), nullptr);
        home_ = home_template;
        ASSERT_EQ(mkdir((home_ + "/.config").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((home_ + "/elsewhere").c_str(), 0755), 0);
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_MUSIC_DIR"}) {
            const char *value = getenv(name);
            // The value is copied because a later setenv or unsetenv may invalidate what getenv
            // returned. The flag tells an unset variable from an empty one, which TearDown
            // restores differently.
            saved_.push_back({name, value != nullptr, value != nullptr ? value : ""});
        }
        setenv("HOME", home_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_MUSIC_DIR");
    }
    void TearDown() override {
        for (const Saved &saved : saved_) {
            if (saved.set)
                setenv(saved.name, saved.value.c_str(), 1);
            else
                unsetenv(saved.name);
        }
        ASSERT_EQ(system(("rm -rf '" + home_ + "'").c_str()), 0);
    }
    void user_dirs(const std::string &folder, const std::string &text) {
        // The temporary stream truncates the old file and closes at the end of the statement, so
        // the text is on disk before the lookup reads it.
        std::ofstream(folder + "/user-dirs.dirs") << text;
    }
    struct Saved {
        const char *name;
        bool set;
        std::string value;
    };
    std::vector<Saved> saved_;
    std::string home_;
};

TEST_F(XdgMusic, ReadsTheUserDirsFileAsXdgUserDirDoes) {
    struct Case {
        const char *file;
        std::string expected;  // "$HOME" is replaced by the test's home folder
    };
    const Case cases[] = {
        {"XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", "$HOME/Tunes"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_MUSIC_DIR=\"/srv/music/\"\n",
         "/srv/music"},
        {"XDG_MUSIC_DIR=\"$HOME/A\"\nXDG_MUSIC_DIR=\"$HOME/B\"\n", "$HOME/B"},  // the last counts
        {"  XDG_MUSIC_DIR=\"$HOME/Spaced\"  \r\n", "$HOME/Spaced"},
        {"XDG_MUSIC_DIR=\"$HOME/\"\n", ""},  // the home folder itself: no music folder
        {"XDG_MUSIC_DIR=\"$HOME\"\n", ""},
        {"XDG_MUSIC_DIR=\"Music\"\n", ""},  // neither $HOME/ nor absolute
        {"XDG_MUSIC_DIR=\"$HOMEWORK/x\"\n", ""},
        {"XDG_MUSIC_DIR=$HOME/Unquoted\n", ""},
        {"#XDG_MUSIC_DIR=\"/commented\"\n", ""},
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", ""},
    };
    for (const Case &c : cases) {
        user_dirs(home_ + "/.config", c.file);
        std::string expected = c.expected;
        // "$HOME/Tunes" becomes the home folder plus "/Tunes"; an empty expectation does not match
        // and stays empty.
        if (expected.compare(0, 5, "$HOME") == 0) expected = home_ + expected.substr(5);
        EXPECT_EQ(host_xdg_music_dir(), expected) << c.file;
    }
}

// The steps build on each other: every lookup sees the files and variables left by the ones before
// it, so their order matters.
TEST_F(XdgMusic, EnvironmentAndConfigFolderAreHonoured) {
    EXPECT_EQ(host_xdg_music_dir(), "");  // no file at all
    user_dirs(home_ + "/.config", "XDG_MUSIC_DIR=\"$HOME/FromDefault\"\n");
    // The two files name different folders, so the answer shows which one was read.
    user_dirs(home_ + "/elsewhere", "XDG_MUSIC_DIR=\"$HOME/FromElsewhere\"\n");
    EXPECT_EQ(host_xdg_music_dir(), home_ + "/FromDefault");
    setenv("XDG_CONFIG_HOME", (home_ + "/elsewhere").c_str(), 1);
    EXPECT_EQ(host_xdg_music_dir(), home_ + "/FromElsewhere");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: the default folder
    EXPECT_EQ(host_xdg_music_dir(), home_ + "/FromDefault");
    // The variable wins over the file, and its folder is returned although the test never creates
    // it.
    setenv("XDG_MUSIC_DIR", "/from/environment", 1);
    EXPECT_EQ(host_xdg_music_dir(), "/from/environment");
    setenv("XDG_MUSIC_DIR", "relative/music", 1);  // ignored
    EXPECT_EQ(host_xdg_music_dir(), home_ + "/FromDefault");
    setenv("HOME", (home_ + "/").c_str(), 1);  // a trailing slash changes nothing
    // The variable now names the home folder itself, which yields no music folder at all rather
    // than falling back to the file's FromDefault.
    setenv("XDG_MUSIC_DIR", (home_ + "/").c_str(), 1);
    EXPECT_EQ(host_xdg_music_dir(), "");
}

// The test program is not installed, so it plays the source tree's demo.
TEST_F(XdgMusic, ProgramOutsideAnInstallPlaysTheSourceTreesDemo) {
    // A Music folder exists in the home folder, so the demo is expected even with that candidate
    // present.
    ASSERT_EQ(mkdir((home_ + "/Music").c_str(), 0755), 0);
    HostDefaultFolder folder = host_default_folder();
    EXPECT_EQ(folder.kind, HOST_FOLDER_MS0);
    EXPECT_NE(folder.path.find("demo"), std::string::npos) << folder.path;
}

}  // namespace
