// The interactive front ends, driven from outside: the terminal through a
// pseudo-terminal (keys in, screen and restore out), the window through SDL's
// offscreen video driver.
#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

struct Terminal {
    int master = -1;
    pid_t child = -1;
    std::string output;

    bool start(const char *slow_milliseconds = nullptr) {
        child = forkpty(&master, nullptr, nullptr, nullptr);
        if (child == 0) {
            if (slow_milliseconds != nullptr) setenv("SONAVEL_PROBE_SLOW_MS", slow_milliseconds, 1);
            execl("/bin/sh", "sh", "-c",
                  "exec " SONAVEL_TEST_RUN HOST_PROBE " --ui terminal --audio null",
                  (char *)nullptr);
            _exit(127);
        }
        return child > 0;
    }
    // Reads until text shows up at or after offset from (true) or the time is
    // over or the child closed (false).
    bool read_until(const std::string &text, int milliseconds, size_t from = 0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (output.find(text, from) == std::string::npos) {
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                           end - std::chrono::steady_clock::now())
                           .count();
            if (left <= 0) return false;
            pollfd readable = {master, POLLIN, 0};
            if (poll(&readable, 1, left) <= 0) continue;
            char bytes[4096];
            ssize_t count = read(master, bytes, sizeof bytes);
            if (count <= 0) return output.find(text, from) != std::string::npos;
            output.append(bytes, (size_t)count);
        }
        return true;
    }
    void send(const char *keys) {
        ASSERT_EQ(write(master, keys, strlen(keys)), (ssize_t)strlen(keys));
    }
    int finish() {
        int status = 0;
        for (int i = 0; i < 5000; i++) {
            if (waitpid(child, &status, WNOHANG) == child) {
                read_until("\x01never", 100);  // what it wrote last
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (!read_until("\x01never", 1)) usleep(1000);
        }
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -2;
    }
    ~Terminal() {
        if (master >= 0) close(master);
    }
};

TEST(TerminalFrontEnd, KeysReachTheSystemAndEscapeExitsRestoringTheTerminal) {
    Terminal terminal;
    if (!terminal.start()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.read_until("probe", 10000)) << "the grid is drawn";
    // Each key is let go of before the next: two held at once show both bits.
    size_t mark = terminal.output.size();
    terminal.send("z");
    EXPECT_TRUE(terminal.read_until("00004000", 10000, mark)) << "z is CROSS";
    EXPECT_TRUE(terminal.read_until("00000000", 10000, mark)) << "z is let go of";
    mark = terminal.output.size();
    terminal.send("\x1b[A");
    EXPECT_TRUE(terminal.read_until("00000010", 10000, mark)) << "the up arrow is UP";
    EXPECT_TRUE(terminal.read_until("00000000", 10000, mark)) << "UP is let go of";
    // An arrow's sequence that arrives in two parts is still the arrow, not Escape.
    terminal.send("\x1b");
    usleep(15000);
    terminal.send("[B");
    EXPECT_TRUE(terminal.read_until("00000040", 10000)) << "a split down arrow is DOWN";
    terminal.send("\x1b");  // Escape: the exit request, served by the exit callback
    EXPECT_EQ(terminal.finish(), 0);
    // Left the alternate screen with the cursor shown again, as the last thing written.
    const std::string restore = "\x1b[?25h\x1b[?1049l";
    ASSERT_GE(terminal.output.size(), restore.size());
    EXPECT_EQ(terminal.output.substr(terminal.output.size() - restore.size()), restore);
}

// A key's hold lasts until the system has read the controller, however long
// it is busy: a press is never lost between two reads.
TEST(TerminalFrontEnd, KeyPressedWhileTheSystemIsBusyStillReachesIt) {
    Terminal terminal;
    if (!terminal.start("1000")) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.read_until("probe", 10000)) << "the grid is drawn";
    terminal.send("z");
    EXPECT_TRUE(terminal.read_until("00004000", 10000)) << "z is CROSS";
    terminal.send("\x1b");
    EXPECT_EQ(terminal.finish(), 0);
}

// Ctrl-Z gives the terminal back while stopped and takes it again on resuming.
// (The probe's process group has no shell above it, so the kernel does not
// really stop it: the hand-back and the take-over follow each other at once.)
TEST(TerminalFrontEnd, CtrlZHandsTheTerminalBackThenTakesItAgain) {
    Terminal terminal;
    if (!terminal.start()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.read_until("probe", 10000));
    size_t before = terminal.output.size();
    terminal.send("\x1a");
    const std::string back_and_again = "\x1b[?25h\x1b[?1049l\x1b[?1049h";
    EXPECT_TRUE(terminal.read_until(back_and_again, 10000));
    // Drawn whole again, and keys still arrive raw.
    EXPECT_TRUE(terminal.read_until("probe", 10000));
    EXPECT_GT(terminal.output.find("probe", before), terminal.output.find(back_and_again, before));
    terminal.send("z");
    EXPECT_TRUE(terminal.read_until("00004000", 10000)) << "z is CROSS";
    terminal.send("\x1b");
    EXPECT_EQ(terminal.finish(), 0);
}

TEST(WindowFrontEnd, RunsOnSdlsOffscreenDriver) {
#if !SONAVEL_HAVE_SDL
    GTEST_SKIP() << "this build has no SDL";
#endif
    std::string folder = testing::TempDir() + "/sonavel-window-" + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    std::string script = folder + "/script";
    FILE *out = fopen(script.c_str(), "w");
    ASSERT_NE(out, nullptr);
    fprintf(out, "3 press CROSS\n6 release CROSS\n10 screen %s/screen.txt\n12 quit\n",
            folder.c_str());
    fclose(out);
    std::string command = "SDL_VIDEODRIVER=offscreen timeout 60 " SONAVEL_TEST_RUN HOST_PROBE
                          " --ui window --scale 1 --audio null --script '" +
                          script + "' 2>/dev/null";
    int status = system(command.c_str());
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string screen;
    if (FILE *in = fopen((folder + "/screen.txt").c_str(), "r")) {
        char line[128];
        while (fgets(line, sizeof line, in)) screen += line;
        fclose(in);
    }
    system(("rm -rf '" + folder + "'").c_str());
    if (code == 2) GTEST_SKIP() << "SDL has no offscreen video driver here";
    EXPECT_EQ(code, 0);
    EXPECT_NE(screen.find("vblank 3 buttons 00004000"), std::string::npos) << screen;
}

}  // namespace
