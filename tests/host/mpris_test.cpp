// The desktop's media controls on a private session bus of the test's own,
// driven by a real client (dbus-send): the player's name and track, its
// methods reaching the system as the remote's keys, HOLD holding them, and
// Quit ending the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "pty_terminal.h"
#include "support/program_run.h"

namespace {

using program_run::output_of;

// A session bus for this test alone, gone with it.
struct PrivateBus {
    std::string address;
    long pid = -1;

    bool start() {
        if (system("command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null") != 0)
            return false;
        std::string lines =
            output_of("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
        size_t end = lines.find('\n');
        if (end == std::string::npos || end == 0) return false;
        address = lines.substr(0, end);
        pid = atol(lines.c_str() + end + 1);
        return pid > 0;
    }
    ~PrivateBus() {
        if (pid > 0) kill((pid_t)pid, SIGTERM);
    }
};

struct MprisPlayer {
    PrivateBus bus;
    PtyTerminal terminal;

    std::string send(const std::string &method, const std::string &arguments = "") {
        return output_of("DBUS_SESSION_BUS_ADDRESS='" + bus.address +
                         "' dbus-send --session --print-reply --reply-timeout=5000 "
                         "--dest=org.mpris.MediaPlayer2.sonavel /org/mpris/MediaPlayer2 " +
                         method + " " + arguments + " 2>&1");
    }
    std::string player_property(const std::string &name) {
        return send("org.freedesktop.DBus.Properties.Get",
                    "string:org.mpris.MediaPlayer2.Player string:" + name);
    }
    // Polls the property until it holds text (true) or the time is up.
    bool property_until(const std::string &name, const std::string &text, int milliseconds) {
        for (int waited = 0; waited < milliseconds; waited += 100) {
            if (player_property(name).find(text) != std::string::npos) return true;
            terminal.read_until("\x01never", 100);  // keeps the terminal's output flowing
        }
        return false;
    }
};

TEST(DesktopMediaControls, DriveThePlayerAsTheRemoteDoes) {
    MprisPlayer player;
    if (!player.bus.start())
        GTEST_SKIP() << "no private D-Bus session bus could start (make test installs dbus-daemon)";
    const std::string music = std::string(SONAVEL_DEMO_MUSIC);
    bool started = player.terminal.start(
        {SONAVEL_PROGRAM, "--ui", "terminal", "--audio", "null", "--music", music}, 80, 40,
        {"DBUS_SESSION_BUS_ADDRESS=" + player.bus.address, "DISPLAY", "WAYLAND_DISPLAY"});
    if (!started) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(player.terminal.screen_until("-> 00 - Sonavel - Sunny Loop.ahx", 10000));

    EXPECT_NE(player
                  .send("org.freedesktop.DBus.Properties.Get",
                        "string:org.mpris.MediaPlayer2 string:Identity")
                  .find("\"Sonavel\""),
              std::string::npos);
    EXPECT_TRUE(player.property_until("PlaybackStatus", "\"Stopped\"", 5000));

    player.terminal.send("x");  // CROSS: the first track plays
    EXPECT_TRUE(player.property_until("Metadata", "\"Sonavel - Sunny Loop.ahx\"", 10000));
    std::string metadata = player.player_property("Metadata");
    EXPECT_NE(metadata.find("file://"), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("/Sonavel%20-%20Sunny%20Loop.ahx\""), std::string::npos) << metadata;
    EXPECT_TRUE(player.property_until("PlaybackStatus", "\"Playing\"", 5000));

    // PlayPause is the remote's PLAYPAUSE: the track pauses.
    player.send("org.mpris.MediaPlayer2.Player.PlayPause");
    EXPECT_TRUE(player.property_until("PlaybackStatus", "\"Paused\"", 5000));
    player.send("org.mpris.MediaPlayer2.Player.Play");
    EXPECT_TRUE(player.property_until("PlaybackStatus", "\"Playing\"", 5000));

    // Next is FORWARD: the next track of the list.
    player.send("org.mpris.MediaPlayer2.Player.Next");
    EXPECT_TRUE(player.property_until("Metadata", "\"Sonavel - arpeggio.mp3\"", 10000));

    // With the remote's HOLD switch on (the h key), Previous does nothing.
    player.terminal.send("h");
    ASSERT_TRUE(player.terminal.read_until("HOLD", 5000));
    player.send("org.mpris.MediaPlayer2.Player.Previous");
    EXPECT_FALSE(player.property_until("Metadata", "\"Sonavel - Sunny Loop.ahx\"", 1500));
    player.terminal.send("h");
    player.send("org.mpris.MediaPlayer2.Player.Previous");
    EXPECT_TRUE(player.property_until("Metadata", "\"Sonavel - Sunny Loop.ahx\"", 10000));

    // Quit is the console's exit request.
    player.send("org.mpris.MediaPlayer2.Quit");
    EXPECT_EQ(player.terminal.finish(), 0);
}

}  // namespace
