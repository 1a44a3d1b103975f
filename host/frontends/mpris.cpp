// The MPRIS player over libdbus: one thread of its own owns the connection,
// answers the desktop's calls and tells it when the track or the playback
// status changes. What the host knows is what it shows: the track is the last
// file the system opened in the music folder, and the player is playing while
// sound comes out, paused while a track is open and silent.
#include <dbus/dbus.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "host/frontends/host_code_page.h"
#include "host/frontends/host_mpris.h"
#include "host/services/host_audio.h"
#include "host/services/host_input.h"
#include "host/services/host_io.h"
#include "host/services/host_thread.h"
#include "sce/ctrl.h"

namespace {

// The well-known name other desktop programs find the player under. The second instance on the
// same bus adds a suffix to it in host_mpris_start.
const char kBusName[] = "org.mpris.MediaPlayer2.sonavel";
const char kObjectPath[] = "/org/mpris/MediaPlayer2";
const char kRootInterface[] = "org.mpris.MediaPlayer2";
const char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
const char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
const char kMusicFolder[] = "ms0:/PSP/MUSIC/";
const char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// The longest the bus thread sleeps without traffic, and so about the longest a new track or
// status waits before serve notices it.
constexpr int kPollMilliseconds = 100;
// Sound within this long counts as playing; a toggle sent is taken as done
// for this long, while the sound catches up with it.
constexpr long kHeardMilliseconds = 1000;
// Longer than kHeardMilliseconds by 500, so sound that stops within 500 ms of a pause no longer
// counts when the assumed state runs out. A pause at 0 with the last sound at 400 shows Paused
// from the toggle until 1500, and at 1500 that sound is 1100 old, so it stays Paused.
constexpr long kToggleMilliseconds = 1500;

// The track: written by the thread that opens files, read by the bus thread.
std::mutex track_mutex;
// Path, name and number change together under track_mutex, so that a reader holding it never pairs
// one file's title with another's path.
std::string track_host_path;
std::string track_name;
// Counts the files opened in the music folder; 0 means none yet. It is atomic so that the status
// and the change check can read it without taking the mutex.
std::atomic<uint32_t> track_number{0};

// The bus thread's own.
DBusConnection *bus = nullptr;
// The block count at the last look; a different count is the sign that sound came out since then.
uint32_t audible_seen = 0;
// Starting one whole window in the past keeps a clock reading near zero from counting as just
// heard; toggled_at starts the same way.
long heard_at = -kHeardMilliseconds;
long toggled_at = -kToggleMilliseconds;
// Has a meaning only while toggled_at is less than kToggleMilliseconds old.
bool toggled_to_playing = false;

// The monotonic clock never jumps when the date is set, so differences between two readings are
// true elapsed times. 12 s and 345678901 ns give 12345.
long now_milliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Runs on whichever thread opens the file, so it only copies the strings and bumps the number;
// serve sees the new number on its next round and sends the signal.
void note_open(const char *sce_path, const char *host_path) {
    // The length without the terminating NUL makes this a prefix test, so files in subfolders
    // count too. It also proves there is a '/' in the path, which is why strrchr below cannot
    // return null.
    if (strncmp(sce_path, kMusicFolder, sizeof kMusicFolder - 1) != 0) return;
    const char *slash = strrchr(sce_path, '/');
    std::lock_guard<std::mutex> guard(track_mutex);
    track_host_path = host_path;
    // The part after the last slash: "ms0:/PSP/MUSIC/a/b.mp3" gives "b.mp3".
    track_name = slash + 1;
    // Opening the same file again also counts, so it gets a new track id and is announced once
    // more.
    track_number.fetch_add(1, std::memory_order_release);
}

// Works from times and the track number alone, as nothing reports the player's state directly.
// Call it on the bus thread, which owns the times it reads without a lock.
const char *playback_status() {
    long now = now_milliseconds();
    // The toggle comes before the sound check: just after a pause the last sound is still recent
    // and would read as Playing.
    if (now - toggled_at < kToggleMilliseconds) return toggled_to_playing ? "Playing" : "Paused";
    if (now - heard_at < kHeardMilliseconds) return "Playing";
    // Silence is a pause only once a track has been opened.
    return track_number.load(std::memory_order_acquire) == 0 ? "Stopped" : "Paused";
}

// The remote's key pressed and let go: the system sees both, in order.
void tap_remote(u32 key) {
    host_hprm_queue_word(HOST_INPUT_DESKTOP, key);
    // A word of 0 holds no key; without it the desktop source would keep the key down.
    host_hprm_queue_word(HOST_INPUT_DESKTOP, 0);
}

// Flips what playback_status says now, so a second toggle within the window reverses the first
// even though the sound has not followed yet.
void toggle() {
    // Must be worked out before toggled_at is set: with a fresh toggled_at, playback_status would
    // just return the old toggled_to_playing.
    toggled_to_playing = strcmp(playback_status(), "Playing") != 0;
    toggled_at = now_milliseconds();
    tap_remote(PSP_HPRM_PLAYPAUSE);
}

// A file URL: every byte outside the unreserved set and '/' written as %XX.
std::string file_url(const std::string &path) {
    std::string url = "file://";
    // Unsigned, because a negative char would be widened and printed with more than two hex
    // digits.
    for (unsigned char c : path) {
        bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // strchr also finds the string's terminator, so a zero byte has to be ruled out first or
        // it would pass as plain.
        if (plain || (c != 0 && strchr("/-._~", c) != nullptr)) {
            url += (char)c;
        } else {
            // Room for '%', two digits and the NUL. A space becomes "%20", and the two bytes of a
            // UTF-8 letter are escaped one by one, as in "%C3%A9".
            char escaped[4];
            snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

// D-Bus strings must be valid UTF-8. A name that is not is taken as the
// console shows it: each byte the glyph of the console font's code page.
std::string valid_utf8(const std::string &text) {
    // The check covers the whole name: one invalid byte sends every byte through the code page,
    // valid sequences included.
    if (dbus_validate_utf8(text.c_str(), nullptr)) return text;
    std::string out;
    for (unsigned char c : text) out += host_code_page_utf8(c);
    return out;
}

// For basic types only: their D-Bus type code is also their one-letter signature. The value is
// passed by address, as libdbus wants, so a string needs the address of its char pointer. Arrays
// and dictionaries build their variants by hand.
void append_variant(DBusMessageIter *iter, int type, const void *value) {
    char signature[2] = {(char)type, '\0'};
    DBusMessageIter variant;
    dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(iter, &variant);
}

// The address of the local pointer is enough, since libdbus copies the text into the message.
void append_string_variant(DBusMessageIter *iter, const char *text) {
    append_variant(iter, DBUS_TYPE_STRING, &text);
}

void append_bool_variant(DBusMessageIter *iter, bool value) {
    // libdbus reads a 32-bit dbus_bool_t through the pointer, so the address of a C++ bool would
    // not do.
    dbus_bool_t flag = value ? TRUE : FALSE;
    append_variant(iter, DBUS_TYPE_BOOLEAN, &flag);
}

// Leaves the entry open with only its key in it. The caller must append exactly one variant to it
// and then close it on the dictionary.
void append_entry_start(DBusMessageIter *dict, DBusMessageIter *entry, const char *key) {
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, entry);
    dbus_message_iter_append_basic(entry, DBUS_TYPE_STRING, &key);
}

// Takes a copy of the track under the lock and builds the message after releasing it, so a thread
// opening a file never waits for D-Bus work.
void append_metadata(DBusMessageIter *iter) {
    std::string path, name;
    uint32_t number;
    {
        std::lock_guard<std::mutex> guard(track_mutex);
        path = track_host_path;
        name = track_name;
        // Relaxed is enough here: the number is only changed with this mutex held.
        number = track_number.load(std::memory_order_relaxed);
    }
    char track_id[64];
    snprintf(track_id, sizeof track_id, "/org/sonavel/track/%u", (unsigned)number);
    // MPRIS wants a track id even with nothing open and reserves this path for it. Otherwise the
    // id follows the number, so the third file opened is "/org/sonavel/track/3".
    const char *id = number == 0 ? kNoTrack : track_id;
    // Kept in named strings so that the c_str() pointers used below stay valid.
    std::string title = valid_utf8(name), url = file_url(path);
    DBusMessageIter variant, dict, entry, value;
    // The variant's signature names the whole array, "a{sv}", while the array inside takes only
    // that of its elements, "{sv}". Containers are closed in the reverse order of opening.
    dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, "a{sv}", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "{sv}", &dict);
    append_entry_start(&dict, &entry, "mpris:trackid");
    // The id is an object path, type "o", so append_string_variant, which writes an "s", cannot be
    // used.
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "o", &value);
    dbus_message_iter_append_basic(&value, DBUS_TYPE_OBJECT_PATH, &id);
    dbus_message_iter_close_container(&entry, &value);
    dbus_message_iter_close_container(&dict, &entry);
    // With no track the dictionary holds the id alone, rather than an empty title and a URL
    // without a path.
    if (number != 0) {
        append_entry_start(&dict, &entry, "xesam:title");
        append_string_variant(&entry, title.c_str());
        dbus_message_iter_close_container(&dict, &entry);
        append_entry_start(&dict, &entry, "xesam:url");
        append_string_variant(&entry, url.c_str());
        dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(&variant, &dict);
    dbus_message_iter_close_container(iter, &variant);
}

// One property's value as a variant; false for a name the interface lacks.
bool append_property(DBusMessageIter *iter, const char *interface, const char *name) {
    // Each match below appends one variant and then returns true through the comma operator. A
    // false return has appended nothing, which lets properties_method drop its reply and send an
    // error instead.
    if (strcmp(interface, kRootInterface) == 0) {
        if (strcmp(name, "Identity") == 0) return append_string_variant(iter, "Sonavel"), true;
        if (strcmp(name, "DesktopEntry") == 0) return append_string_variant(iter, "sonavel"), true;
        if (strcmp(name, "CanQuit") == 0) return append_bool_variant(iter, true), true;
        if (strcmp(name, "CanRaise") == 0 || strcmp(name, "HasTrackList") == 0)
            return append_bool_variant(iter, false), true;
        // Both lists are empty, as OpenUri opens nothing. The array is still opened and closed,
        // because the message has to carry its type.
        if (strcmp(name, "SupportedUriSchemes") == 0 || strcmp(name, "SupportedMimeTypes") == 0) {
            DBusMessageIter variant, array;
            dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, "as", &variant);
            dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &array);
            dbus_message_iter_close_container(&variant, &array);
            dbus_message_iter_close_container(iter, &variant);
            return true;
        }
        return false;
    }
    if (strcmp(interface, kPlayerInterface) != 0) return false;
    if (strcmp(name, "PlaybackStatus") == 0)
        return append_string_variant(iter, playback_status()), true;
    if (strcmp(name, "Metadata") == 0) return append_metadata(iter), true;
    // The lowest and highest rate equal the current one, which tells clients that the speed is
    // fixed.
    if (strcmp(name, "Rate") == 0 || strcmp(name, "MinimumRate") == 0 ||
        strcmp(name, "MaximumRate") == 0) {
        double rate = 1.0;
        return append_variant(iter, DBUS_TYPE_DOUBLE, &rate), true;
    }
    if (strcmp(name, "Position") == 0) {
        dbus_int64_t position = 0;  // the codecs keep their own time
        return append_variant(iter, DBUS_TYPE_INT64, &position), true;
    }
    if (strcmp(name, "CanSeek") == 0) return append_bool_variant(iter, false), true;
    // Constant, since these calls only press remote keys, and those can be pressed whatever the
    // state.
    if (strcmp(name, "CanGoNext") == 0 || strcmp(name, "CanGoPrevious") == 0 ||
        strcmp(name, "CanPlay") == 0 || strcmp(name, "CanPause") == 0 ||
        strcmp(name, "CanControl") == 0)
        return append_bool_variant(iter, true), true;
    return false;
}

// The names GetAll lists for the root interface. Each must be one append_property answers, and a
// property added there belongs in this list and in kIntrospection too.
const char *const kRootProperties[] = {"Identity",          "DesktopEntry", "CanQuit",
                                       "CanRaise",          "HasTrackList", "SupportedUriSchemes",
                                       "SupportedMimeTypes"};
const char *const kPlayerProperties[] = {"PlaybackStatus", "Metadata", "Rate",     "MinimumRate",
                                         "MaximumRate",    "Position", "CanSeek",  "CanGoNext",
                                         "CanGoPrevious",  "CanPlay",  "CanPause", "CanControl"};

// The result of append_property is not looked at, so a name it does not know would leave a
// dictionary entry without a value. A count of 0 writes an empty dictionary and never touches
// names.
void append_all(DBusMessageIter *iter, const char *interface, const char *const *names,
                size_t count) {
    DBusMessageIter dict, entry;
    dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, "{sv}", &dict);
    for (size_t i = 0; i < count; i++) {
        append_entry_start(&dict, &entry, names[i]);
        append_property(&entry, interface, names[i]);
        dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(iter, &dict);
}

// What Introspect returns. It is plain text that nothing checks against the code, so methods,
// properties and their types must be kept in step by hand with player_method, append_property and
// handle.
const char kIntrospection[] =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\"><arg name=\"xml\" type=\"s\" direction=\"out\"/></method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"v\" direction=\"out\"/></method>\n"
    "  <method name=\"GetAll\"><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"a{sv}\" direction=\"out\"/></method>\n"
    "  <method name=\"Set\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"v\" direction=\"in\"/></method>\n"
    "  <signal name=\"PropertiesChanged\"><arg type=\"s\"/><arg type=\"a{sv}\"/>"
    "<arg type=\"as\"/></signal>\n"
    " </interface>\n"
    " <interface name=\"org.mpris.MediaPlayer2\">\n"
    "  <method name=\"Raise\"/><method name=\"Quit\"/>\n"
    "  <property name=\"CanQuit\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanRaise\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"HasTrackList\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"Identity\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"DesktopEntry\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"SupportedUriSchemes\" type=\"as\" access=\"read\"/>\n"
    "  <property name=\"SupportedMimeTypes\" type=\"as\" access=\"read\"/>\n"
    " </interface>\n"
    " <interface name=\"org.mpris.MediaPlayer2.Player\">\n"
    "  <method name=\"Next\"/><method name=\"Previous\"/><method name=\"Pause\"/>\n"
    "  <method name=\"PlayPause\"/><method name=\"Stop\"/><method name=\"Play\"/>\n"
    "  <method name=\"Seek\"><arg name=\"Offset\" type=\"x\" direction=\"in\"/></method>\n"
    "  <method name=\"SetPosition\"><arg name=\"TrackId\" type=\"o\" direction=\"in\"/>"
    "<arg name=\"Position\" type=\"x\" direction=\"in\"/></method>\n"
    "  <method name=\"OpenUri\"><arg name=\"Uri\" type=\"s\" direction=\"in\"/></method>\n"
    "  <signal name=\"Seeked\"><arg name=\"Position\" type=\"x\"/></signal>\n"
    "  <property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Rate\" type=\"d\" access=\"read\"/>\n"
    "  <property name=\"Metadata\" type=\"a{sv}\" access=\"read\"/>\n"
    "  <property name=\"Position\" type=\"x\" access=\"read\"/>\n"
    "  <property name=\"MinimumRate\" type=\"d\" access=\"read\"/>\n"
    "  <property name=\"MaximumRate\" type=\"d\" access=\"read\"/>\n"
    "  <property name=\"CanGoNext\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanGoPrevious\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanPlay\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanPause\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanSeek\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanControl\" type=\"b\" access=\"read\"/>\n"
    " </interface>\n"
    "</node>\n";

// The player's methods as the remote's keys. The remote has one toggle: Play
// toggles only when not playing, Pause and Stop only when playing (there is
// no stop on the remote: it pauses).
bool player_method(const char *member) {
    // Read once before any key is sent. Right after a toggle this is the assumed state, so two
    // quick Pause calls press the key once: the second already finds Paused.
    bool playing = strcmp(playback_status(), "Playing") == 0;
    if (strcmp(member, "PlayPause") == 0) {
        toggle();
    } else if (strcmp(member, "Play") == 0) {
        if (!playing) toggle();
    } else if (strcmp(member, "Pause") == 0 || strcmp(member, "Stop") == 0) {
        if (playing) toggle();
    } else if (strcmp(member, "Next") == 0) {
        tap_remote(PSP_HPRM_FORWARD);
    } else if (strcmp(member, "Previous") == 0) {
        tap_remote(PSP_HPRM_BACK);
    } else if (strcmp(member, "Seek") != 0 && strcmp(member, "SetPosition") != 0 &&
               strcmp(member, "OpenUri") != 0) {
        return false;  // Seek and the others are taken and do nothing (CanSeek is false)
    }
    return true;
}

DBusMessage *error_reply(DBusMessage *message, const char *name, const char *text) {
    return dbus_message_new_error(message, name, text);
}

// Answers the Properties interface with a reply or an error the caller must release; null means an
// unknown member, which handle turns into its own error.
DBusMessage *properties_method(DBusMessage *message, const char *member) {
    const char *interface = nullptr, *name = nullptr;
    if (strcmp(member, "Get") == 0) {
        // The strings returned point into the message and must not be freed; they last as long as
        // the message does.
        if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                   &name, DBUS_TYPE_INVALID))
            return error_reply(message, DBUS_ERROR_INVALID_ARGS, "Get takes two strings");
        DBusMessage *reply = dbus_message_new_method_return(message);
        DBusMessageIter iter;
        dbus_message_iter_init_append(reply, &iter);
        if (append_property(&iter, interface, name)) return reply;
        // The reply was made before the name was checked, so it is released here and an error
        // takes its place.
        dbus_message_unref(reply);
        return error_reply(message, DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    }
    if (strcmp(member, "GetAll") == 0) {
        if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &interface,
                                   DBUS_TYPE_INVALID))
            return error_reply(message, DBUS_ERROR_INVALID_ARGS, "GetAll takes a string");
        DBusMessage *reply = dbus_message_new_method_return(message);
        DBusMessageIter iter;
        dbus_message_iter_init_append(reply, &iter);
        // Unlike Get, an interface the player lacks is no error here: it gets an empty dictionary.
        if (strcmp(interface, kRootInterface) == 0)
            append_all(&iter, interface, kRootProperties,
                       sizeof kRootProperties / sizeof kRootProperties[0]);
        else if (strcmp(interface, kPlayerInterface) == 0)
            append_all(&iter, interface, kPlayerProperties,
                       sizeof kPlayerProperties / sizeof kPlayerProperties[0]);
        else
            append_all(&iter, interface, nullptr, 0);
        return reply;
    }
    if (strcmp(member, "Set") == 0)
        return error_reply(message, DBUS_ERROR_PROPERTY_READ_ONLY, "every property is read-only");
    return nullptr;
}

// Called by libdbus from the dispatch in serve, so on the bus thread. Every method call that has a
// member gets exactly one reply, a result or an error.
DBusHandlerResult handle(DBusConnection *connection, DBusMessage *message, void *) {
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    // D-Bus lets a caller leave out the interface, so this may be null and is tested before each
    // comparison. Such a call is answered only for Introspect.
    const char *interface = dbus_message_get_interface(message);
    const char *member = dbus_message_get_member(message);
    if (member == nullptr) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessage *reply = nullptr;
    bool quit = false;
    if (interface == nullptr || strcmp(interface, "org.freedesktop.DBus.Introspectable") == 0) {
        if (strcmp(member, "Introspect") == 0) {
            reply = dbus_message_new_method_return(message);
            const char *xml = kIntrospection;
            dbus_message_append_args(reply, DBUS_TYPE_STRING, &xml, DBUS_TYPE_INVALID);
        }
    }
    if (reply == nullptr && interface != nullptr) {
        if (strcmp(interface, kPropertiesInterface) == 0) {
            reply = properties_method(message, member);
        } else if (strcmp(interface, kPlayerInterface) == 0) {
            // Player methods return nothing, so success is an empty reply; it does not say that
            // the sound has changed yet.
            if (player_method(member)) reply = dbus_message_new_method_return(message);
        } else if (strcmp(interface, kRootInterface) == 0) {
            if (strcmp(member, "Raise") == 0 || strcmp(member, "Quit") == 0) {
                reply = dbus_message_new_method_return(message);
                // Only noted here: the exit request waits until the reply is on its way.
                quit = strcmp(member, "Quit") == 0;
            }
        }
    }
    if (reply == nullptr)
        reply = error_reply(message, DBUS_ERROR_UNKNOWN_METHOD, "no such method here");
    dbus_connection_send(connection, reply, nullptr);
    // The connection holds its own reference to a message it has queued, so ours can go.
    dbus_message_unref(reply);
    // Blocks until the reply is written out, so the caller of Quit has its answer before the run
    // begins to end.
    dbus_connection_flush(connection);
    if (quit) host_raise_exit_request();  // as HOME: the system's exit callback ends the run
    return DBUS_HANDLER_RESULT_HANDLED;
}

// Builds one PropertiesChanged signal for the player interface: the interface name, the changed
// properties with their values, then the names of those changed without a value. At least one flag
// should be true, or the signal says nothing.
void send_changes(bool metadata, bool status) {
    DBusMessage *signal =
        dbus_message_new_signal(kObjectPath, kPropertiesInterface, "PropertiesChanged");
    if (signal == nullptr) return;
    DBusMessageIter iter, dict, entry, invalidated;
    dbus_message_iter_init_append(signal, &iter);
    const char *interface = kPlayerInterface;
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &dict);
    for (const char *name : {"Metadata", "PlaybackStatus"}) {
        // Picks the flag that belongs to this name and skips the property when it did not change.
        if (strcmp(name, "Metadata") == 0 ? !metadata : !status) continue;
        append_entry_start(&dict, &entry, name);
        append_property(&entry, kPlayerInterface, name);
        dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(&iter, &dict);
    // Always empty, since the values are sent along, but the signal's signature requires the
    // array.
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "s", &invalidated);
    dbus_message_iter_close_container(&iter, &invalidated);
    dbus_connection_send(bus, signal, nullptr);
    dbus_message_unref(signal);
    dbus_connection_flush(bus);
}

// The bus thread's loop: serves calls, notes new sound, then compares track and status with what
// was last announced. The starting values are not signalled; clients ask for them. Pausing and
// falling silent are found only by this regular look, as no event marks them.
void serve() {
    uint32_t track_shown = track_number.load(std::memory_order_acquire);
    std::string status_shown = playback_status();
    // Waits up to the poll time for traffic and runs handle for what arrives. It returns false
    // once the connection is lost, which ends the thread.
    while (dbus_connection_read_write_dispatch(bus, kPollMilliseconds)) {
        uint32_t audible = host_audio_audible_blocks();
        // Compared for difference, not size, so the counter may wrap round.
        if (audible != audible_seen) {
            audible_seen = audible;
            heard_at = now_milliseconds();
        }
        uint32_t track = track_number.load(std::memory_order_acquire);
        // Comes after heard_at is updated, so new sound shows in the same round. With the last
        // sound noted at 5000, the status is Playing up to 5999 and Paused from 6000.
        std::string status = playback_status();
        if (track != track_shown || status != status_shown) {
            send_changes(track != track_shown, status != status_shown);
            track_shown = track;
            status_shown = status;
        }
    }
}

}  // namespace

// Connects, claims a name, registers the object and only then starts the observer and the thread.
// On failure it fills error, returns false and leaves bus null with nothing running.
bool host_mpris_start(std::string *error) {
    DBusError failure;
    dbus_error_init(&failure);
    // A private connection, so it can be closed here without cutting off other users of libdbus in
    // the process.
    bus = dbus_bus_get_private(DBUS_BUS_SESSION, &failure);
    if (bus == nullptr) {
        *error = std::string("no session bus (") + (failure.message ? failure.message : "?") + ")";
        // Only after the message has been copied into error, as this frees its text.
        dbus_error_free(&failure);
        return false;
    }
    // By default libdbus ends the whole process when the session bus goes away; here only the
    // media controls stop.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // A second player on the same bus takes a name of its own, as MPRIS asks.
    int owner = dbus_bus_request_name(bus, kBusName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &failure);
    // Also resets failure, so that the next call can use it again.
    dbus_error_free(&failure);
    if (owner != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        char instance[96];
        // The process id makes the name unique, for example
        // "org.mpris.MediaPlayer2.sonavel.instance1234".
        snprintf(instance, sizeof instance, "%s.instance%ld", kBusName, (long)getpid());
        owner = dbus_bus_request_name(bus, instance, DBUS_NAME_FLAG_DO_NOT_QUEUE, &failure);
        dbus_error_free(&failure);
    }
    static const DBusObjectPathVTable table = {nullptr, handle, nullptr, nullptr, nullptr, nullptr};
    if (owner != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER ||
        !dbus_connection_try_register_object_path(bus, kObjectPath, &table, nullptr, &failure)) {
        *error = "the session bus refused the player's name";
        dbus_error_free(&failure);
        // libdbus requires a private connection to be closed before its last reference is dropped.
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
        return false;
    }
    // Files opened before this point are not seen, so the player starts out with no track.
    host_io_add_open_observer(note_open);
    // Detached, as nothing waits for it; from here on only that thread uses bus.
    std::thread(serve).detach();
    return true;
}
