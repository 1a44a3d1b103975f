// The window front end: its input layer driven with made-up SDL events (no
// display needed), the ways it refuses to open, the default choice without a
// display, and a whole run on a virtual X server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/frontends/host_keys.h"
#include "host/frontends/host_window_input.h"
#include "sce/ctrl.h"
#include "support/program_run.h"

namespace {

using program_run::output_of;

// One step of a case: an event, or a read of the controller (and the remote)
// that must report a word.
struct Step {
    enum { KEY_DOWN, KEY_UP, KEY_REPEAT, PAD_DOWN, PAD_UP, FOCUS_LOST, READ } what;
    int code;             // SDL keycode, or pad button
    int pad;              // pad instance
    u32 buttons, remote;  // expected by READ
};

Step down(int key) {
    return {Step::KEY_DOWN, key, 0, 0, 0};
}
Step up(int key) {
    return {Step::KEY_UP, key, 0, 0, 0};
}
Step repeat(int key) {
    return {Step::KEY_REPEAT, key, 0, 0, 0};
}
Step pad_down(int button, int pad) {
    return {Step::PAD_DOWN, button, pad, 0, 0};
}
Step pad_up(int button, int pad) {
    return {Step::PAD_UP, button, pad, 0, 0};
}
Step focus_lost() {
    return {Step::FOCUS_LOST, 0, 0, 0, 0};
}
Step read_sees(u32 buttons, u32 remote = 0) {
    return {Step::READ, 0, 0, buttons, remote};
}

void feed(const Step &step) {
    SDL_Event event = {};
    switch (step.what) {
        case Step::KEY_DOWN:
        case Step::KEY_UP:
        case Step::KEY_REPEAT:
            event.type = step.what == Step::KEY_UP ? SDL_KEYUP : SDL_KEYDOWN;
            event.key.type = event.type;
            event.key.repeat = step.what == Step::KEY_REPEAT;
            event.key.keysym.sym = step.code;
            break;
        case Step::PAD_DOWN:
        case Step::PAD_UP:
            event.type =
                step.what == Step::PAD_DOWN ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
            event.cbutton.type = event.type;
            event.cbutton.which = step.pad;
            event.cbutton.button = (Uint8)step.code;
            break;
        case Step::FOCUS_LOST:
            event.type = SDL_WINDOWEVENT;
            event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
            break;
        case Step::READ:
            break;
    }
    EXPECT_TRUE(host_window_input_event(event));
}

struct InputCase {
    const char *name;
    std::vector<Step> steps;
};

// Every case starts with nothing held and ends with nothing held.
const InputCase kInputCases[] = {
    {"a tap within one frame is a press and then a release",
     {down(SDLK_x), up(SDLK_x), read_sees(PSP_CTRL_CROSS), read_sees(0)}},
    {"five taps before any read are five presses, in order",
     {down(SDLK_DOWN),
      up(SDLK_DOWN),
      down(SDLK_DOWN),
      up(SDLK_DOWN),
      down(SDLK_DOWN),
      up(SDLK_DOWN),
      down(SDLK_DOWN),
      up(SDLK_DOWN),
      down(SDLK_DOWN),
      up(SDLK_DOWN),
      read_sees(PSP_CTRL_DOWN),
      read_sees(0),
      read_sees(PSP_CTRL_DOWN),
      read_sees(0),
      read_sees(PSP_CTRL_DOWN),
      read_sees(0),
      read_sees(PSP_CTRL_DOWN),
      read_sees(0),
      read_sees(PSP_CTRL_DOWN),
      read_sees(0),
      read_sees(0)}},
    {"a held key stays down over many reads and auto-repeat changes nothing",
     {down(SDLK_z), read_sees(PSP_CTRL_CIRCLE), repeat(SDLK_z), read_sees(PSP_CTRL_CIRCLE),
      read_sees(PSP_CTRL_CIRCLE), up(SDLK_z), read_sees(0)}},
    {"two keys on one button keep it down while either is held",
     {down(SDLK_BACKSPACE), down(SDLK_v), read_sees(PSP_CTRL_SELECT), up(SDLK_BACKSPACE),
      read_sees(PSP_CTRL_SELECT), up(SDLK_v), read_sees(0)}},
    {"Enter and Space both hold START",
     {down(SDLK_SPACE), read_sees(PSP_CTRL_START), down(SDLK_RETURN), up(SDLK_SPACE),
      read_sees(PSP_CTRL_START), up(SDLK_RETURN), read_sees(0)}},
    {"keys of different buttons pressed between two reads arrive together",
     {down(SDLK_DOWN), down(SDLK_x), read_sees(PSP_CTRL_DOWN | PSP_CTRL_CROSS), up(SDLK_DOWN),
      up(SDLK_x), read_sees(0)}},
    {"a release and the next button's press arrive in one read, in order",
     {down(SDLK_a), read_sees(PSP_CTRL_SQUARE), up(SDLK_a), down(SDLK_s), up(SDLK_s),
      read_sees(PSP_CTRL_TRIANGLE), read_sees(0)}},
    {"losing the focus lets go of every key",
     {down(SDLK_q), down(SDLK_w), read_sees(PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER), focus_lost(),
      read_sees(0), up(SDLK_q), up(SDLK_w), read_sees(0)}},
    {"the remote's keys, and HOLD staying where it was put",
     {down(SDLK_PERIOD), up(SDLK_PERIOD), read_sees(0, PSP_HPRM_FORWARD), read_sees(0, 0),
      down(SDLK_h), up(SDLK_h), read_sees(0, PSP_HPRM_HOLD), focus_lost(),
      read_sees(0, PSP_HPRM_HOLD), down(SDLK_h), read_sees(0, 0), up(SDLK_h)}},
    {"two pads hold one button until both let go",
     {pad_down(SDL_CONTROLLER_BUTTON_A, 1), pad_down(SDL_CONTROLLER_BUTTON_A, 2),
      read_sees(PSP_CTRL_CROSS), pad_up(SDL_CONTROLLER_BUTTON_A, 1), read_sees(PSP_CTRL_CROSS),
      pad_up(SDL_CONTROLLER_BUTTON_A, 2), read_sees(0)}},
};

TEST(WindowInput, EveryPressReachesTheReadsInOrder) {
    for (const InputCase &c : kInputCases) {
        SCOPED_TRACE(c.name);
        int index = 0;
        for (const Step &step : c.steps) {
            index++;
            if (step.what != Step::READ) {
                feed(step);
                continue;
            }
            SceCtrlData pad;
            ASSERT_EQ(sceCtrlReadBufferPositive(&pad, 1), 1);
            u32 remote = 0;
            ASSERT_EQ(sceHprmPeekCurrentKey(&remote), 0);
            EXPECT_EQ(pad.Buttons, step.buttons) << "buttons at step " << index;
            EXPECT_EQ(remote, step.remote) << "remote at step " << index;
        }
    }
}

// The terminal's keys are taps on the same queue.
TEST(WindowInput, ATerminalTapIsAPressThenARelease) {
    host_key_tap(HOST_INPUT_KEYBOARD, HOST_KEY_BUTTON, PSP_CTRL_UP);
    host_key_tap(HOST_INPUT_KEYBOARD, HOST_KEY_BUTTON, PSP_CTRL_UP);
    const u32 expected[] = {PSP_CTRL_UP, 0, PSP_CTRL_UP, 0, 0};
    for (u32 word : expected) {
        SceCtrlData pad;
        sceCtrlReadBufferPositive(&pad, 1);
        EXPECT_EQ(pad.Buttons, word);
    }
}

using program_run::read_file;

// Runs the program with no terminal (standard input and output are files) and
// its display variables replaced by the given ones.
program_run::ProgramRun run_without_terminal(const std::string &environment,
                                             const std::string &arguments) {
    return program_run::run(SONAVEL_PROGRAM, "--audio null " + arguments,
                            "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + environment);
}

int lines(const std::string &text) {
    int count = 0;
    for (char c : text) count += c == '\n';
    return count;
}

std::string display_nobody_serves() {
    for (int number = 150;; number++) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (!std::filesystem::exists(socket) &&
            !std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            return ":" + std::to_string(number);
    }
}

TEST(WindowFrontEnd, WithoutAUsableDisplayExitsWithOneLineSayingWhy) {
    struct Case {
        std::string environment, reason;
    } cases[] = {
        {"", "DISPLAY is not set"},
        {"DISPLAY=" + display_nobody_serves(), "does not answer"},
        {"SDL_VIDEODRIVER=offscreen", "shows no window"},
        {"SDL_VIDEODRIVER=dummy", "shows no window"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.environment);
        program_run::ProgramRun result =
            run_without_terminal(c.environment, "--ui window --max-vblanks 30");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(lines(result.errors), 1) << result.errors;
        EXPECT_EQ(result.errors.rfind("sonavel: --ui window: ", 0), 0u) << result.errors;
        EXPECT_NE(result.errors.find(c.reason), std::string::npos) << result.errors;
    }
}

// No display and no terminal: the default run goes headless and says how to
// stop it; asked for by name, headless says nothing.
TEST(WindowFrontEnd, TheDefaultWithNeitherDisplayNorTerminalRunsHeadlessAndSaysSo) {
    for (const std::string &environment : {std::string(), "DISPLAY=" + display_nobody_serves()}) {
        SCOPED_TRACE(environment);
        program_run::ProgramRun fallback = run_without_terminal(environment, "--max-vblanks 30");
        EXPECT_EQ(fallback.status, 0);
        EXPECT_EQ(lines(fallback.errors), 1) << fallback.errors;
        EXPECT_NE(fallback.errors.find("running headless"), std::string::npos) << fallback.errors;
        EXPECT_NE(fallback.errors.find("kill"), std::string::npos) << fallback.errors;
    }
    program_run::ProgramRun asked = run_without_terminal("", "--ui headless --max-vblanks 30");
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.errors, "");
}

// A virtual X server of the test's own, on a display number of its own: one
// drawn from the process id, the next one tried when it is taken (tests run
// side by side each start one).
struct VirtualDisplay {
    pid_t server = -1;
    std::string name;

    bool start() {
        int first = 100 + (int)(getpid() % 800);
        for (int attempt = 0; attempt < 8; attempt++)
            if (start_on(first + attempt * 811 % 900)) return true;
        return false;
    }

    // Serving once its socket is there while it still runs.
    bool start_on(int number) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (access(socket.c_str(), F_OK) == 0) return false;  // another server's
        name = ":" + std::to_string(number);
        server = fork();
        if (server == 0) {
            int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, STDERR_FILENO);
            execlp("Xvfb", "Xvfb", name.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                   (char *)nullptr);
            _exit(127);
        }
        if (server < 0) return false;
        for (int waited = 0; waited < 250; waited++) {
            if (waitpid(server, nullptr, WNOHANG) == server) {
                server = -1;
                return false;
            }
            if (access(socket.c_str(), F_OK) == 0) return true;
            usleep(20000);
        }
        stop();
        return false;
    }

    void stop() {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        server = -1;
    }
    ~VirtualDisplay() { stop(); }
};

TEST(WindowFrontEnd, RunsOnAVirtualXServer) {
    VirtualDisplay display;
    if (!display.start()) GTEST_SKIP() << "Xvfb is not installed (make test installs it)";
    std::string folder = testing::TempDir() + "/sonavel-xvfb-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/script")
        << "3 press CROSS\n6 release CROSS\n10 screen " << folder << "/screen.txt\n12 quit\n";
    program_run::ProgramRun result = program_run::run(
        HOST_PROBE, "--ui window --scale 1 --audio null --script '" + folder + "/script'",
        "DISPLAY=" + display.name + " SDL_RENDER_DRIVER=software");
    EXPECT_EQ(result.status, 0) << result.errors;
    std::string screen = read_file(folder + "/screen.txt");
    EXPECT_NE(screen.find("vblank 3 buttons 00004000"), std::string::npos) << screen;
    std::filesystem::remove_all(folder);
}

// The titles a window manager reads, on a real X server: _NET_WM_NAME (what
// GNOME, KDE and Xfce show) and WM_NAME both carry the level with its dash,
// and the HOLD switch shows while it is on.
TEST(WindowFrontEnd, TitlesReachTheWindowManagerAsUtf8) {
    if (system("command -v xprop >/dev/null && command -v xwininfo >/dev/null") != 0)
        GTEST_SKIP() << "xprop and xwininfo are not installed (make test installs x11-utils)";
    VirtualDisplay display;
    if (!display.start()) GTEST_SKIP() << "Xvfb is not installed (make test installs it)";
    std::string folder = testing::TempDir() + "/sonavel-title-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    // The real clock: the level shows for 1.5 s, HOLD comes on at about 3 s;
    // the player is stopped once the titles are read.
    std::ofstream(folder + "/script") << "10 remote VOLDOWN\n12 remote\n180 remote HOLD\n";
    pid_t player = fork();
    if (player == 0) {
        setenv("DISPLAY", display.name.c_str(), 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        unsetenv("LANG");
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");  // the C locale, as a desktop session may leave it
        execl(HOST_PROBE, HOST_PROBE, "--ui", "window", "--scale", "1", "--audio", "null",
              "--script", (folder + "/script").c_str(), (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(player, 0);
    const std::string x = "LC_ALL=C.UTF-8 DISPLAY=" + display.name + " ";
    // The window as the server lists it now (SDL may make its window again
    // once it knows the renderer, so the id is looked up at every read).
    auto window_id = [&]() {
        std::string tree = output_of(x + "xwininfo -root -tree");
        size_t at = tree.rfind("\"Sonavel");
        if (at == std::string::npos) return std::string();
        size_t start = tree.rfind("0x", at);
        return tree.substr(start, tree.find(' ', start) - start);
    };
    bool appeared = false;
    for (int i = 0; i < 100 && !appeared; i++) {
        appeared = !window_id().empty();
        if (!appeared) usleep(50000);
    }
    if (!appeared) {
        kill(player, SIGTERM);
        waitpid(player, nullptr, 0);
        FAIL() << "the window never appeared";
    }
    auto wait_for = [&](const std::string &property, const std::string &text) {
        std::string got;
        for (int i = 0; i < 200; i++) {
            std::string id = window_id();
            if (!id.empty()) got = output_of(x + "xprop -id " + id + " " + property + " 2>&1");
            if (got.find(text) != std::string::npos) return got;
            usleep(25000);
        }
        return got;
    };
    const std::string level = "\"Sonavel \u2014 volume 29/30\"";
    EXPECT_NE(wait_for("_NET_WM_NAME", level).find(level), std::string::npos);
    EXPECT_NE(wait_for("WM_NAME", level).find(level), std::string::npos);
    const std::string hold = "\"Sonavel \u2014 HOLD\"";
    EXPECT_NE(wait_for("_NET_WM_NAME", hold).find(hold), std::string::npos);
    kill(player, SIGTERM);
    waitpid(player, nullptr, 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
