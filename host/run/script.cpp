// Scripted input: parsed whole before the run, then applied vblank by vblank.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/frontends/host_screen.h"
#include "host/run/host_script.h"
#include "host/services/host_input.h"
#include "host/services/host_thread.h"
#include "sce/ctrl.h"

namespace {

// Runs a text script of timed input against the program. host_script_load reads the file and
// host_script_parse turns its lines into events sorted by vblank. host_script_at_vblank then
// applies those that are due, moving script_next forward through the list. The list is replaced
// when the whole text has parsed, so a bad line leaves the earlier script in place.
enum ScriptAction {
    SCRIPT_PRESS,
    SCRIPT_RELEASE,
    SCRIPT_REMOTE,
    SCRIPT_HOME,
    SCRIPT_SCREEN,
    SCRIPT_QUIT
};

struct ScriptEvent {
    uint64_t vblank;
    ScriptAction action;
    // Button bits for press and release, remote key bits for remote, 0 for the other actions.
    u32 mask;
    // Set for SCRIPT_SCREEN; its ending picks the format when the event is applied.
    std::string path;
};

struct NamedBit {
    const char *name;
    u32 mask;
};

// Names match exactly, in capitals. The error text in parse_line repeats this list, so a new name
// belongs in both.
const NamedBit kButtons[] = {
    {"SELECT", PSP_CTRL_SELECT}, {"START", PSP_CTRL_START}, {"UP", PSP_CTRL_UP},
    {"RIGHT", PSP_CTRL_RIGHT},   {"DOWN", PSP_CTRL_DOWN},   {"LEFT", PSP_CTRL_LEFT},
    {"L", PSP_CTRL_LTRIGGER},    {"R", PSP_CTRL_RTRIGGER},  {"TRIANGLE", PSP_CTRL_TRIANGLE},
    {"CIRCLE", PSP_CTRL_CIRCLE}, {"CROSS", PSP_CTRL_CROSS}, {"SQUARE", PSP_CTRL_SQUARE},
};

const NamedBit kRemoteKeys[] = {
    {"PLAYPAUSE", PSP_HPRM_PLAYPAUSE}, {"FORWARD", PSP_HPRM_FORWARD},  {"BACK", PSP_HPRM_BACK},
    {"VOLUP", PSP_HPRM_VOL_UP},        {"VOLDOWN", PSP_HPRM_VOL_DOWN}, {"HOLD", PSP_HPRM_HOLD},
};

// The script: parsed by the host's main thread before any host thread starts,
// then applied by whichever thread reaches a vblank (one at a time: the main
// thread's wait, or the clock under the kernel lock).
std::vector<ScriptEvent> script_events;
// Index of the first event not yet applied.
size_t script_next = 0;

// Adds the bit to *mask without clearing it, so calls in a row collect several names; the caller
// starts from 0. An unknown name leaves the mask alone.
template <size_t N>
bool find_bit(const NamedBit (&table)[N], const std::string &name, u32 *mask) {
    for (const NamedBit &entry : table) {
        if (name == entry.name) {
            *mask |= entry.mask;
            return true;
        }
    }
    return false;
}

bool ends_with(const std::string &text, const char *suffix) {
    size_t length = strlen(suffix);
    // The text must be longer than the suffix, so a bare ".png" is refused. Testing the length
    // first also keeps the subtraction from wrapping.
    return text.size() > length && text.compare(text.size() - length, length, suffix) == 0;
}

// Parses one line; false with a message (without the location) when malformed.
bool parse_line(const std::string &line, bool *empty, ScriptEvent *event, std::string *message) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
    // Splits at white space, which also drops the carriage return of a line ending in CR LF.
    while (stream >> word) {
        // A # inside a word stays part of it: "shot#1.png" is a file name, while "#1.png" starts a
        // comment.
        if (word[0] == '#') break;  // a comment runs to the end of the line
        words.push_back(word);
    }
    *empty = words.empty();
    // The event is left unset here, so the caller has to look at *empty before using it.
    if (words.empty()) return true;
    const std::string &count = words[0];
    // Eighteen digits stay below 2^64, so stoull cannot throw for range. The digit test also
    // refuses a minus sign, which stoull would accept.
    if (count.size() > 18 || count.find_first_not_of("0123456789") != std::string::npos) {
        *message = "expected a vblank number, found '" + count + "'";
        return false;
    }
    if (words.size() < 2) {
        *message = "missing command after the vblank number";
        return false;
    }
    event->vblank = std::stoull(count);
    event->mask = 0;
    const std::string &command = words[1];
    size_t arguments = words.size() - 2;
    if (command == "press" || command == "release") {
        event->action = command == "press" ? SCRIPT_PRESS : SCRIPT_RELEASE;
        if (arguments == 0) {
            *message = command + " needs at least one button";
            return false;
        }
        for (size_t i = 2; i < words.size(); i++) {
            if (!find_bit(kButtons, words[i], &event->mask)) {
                *message = "unknown button '" + words[i] +
                           "' (SELECT START UP RIGHT DOWN LEFT L R TRIANGLE CIRCLE CROSS SQUARE)";
                return false;
            }
        }
    } else if (command == "remote") {
        // The mask is the full set of remote keys held from then on, so no names at all is valid
        // and gives 0. A press without buttons is an error instead.
        event->action = SCRIPT_REMOTE;
        for (size_t i = 2; i < words.size(); i++) {
            if (!find_bit(kRemoteKeys, words[i], &event->mask)) {
                *message = "unknown remote key '" + words[i] +
                           "' (PLAYPAUSE FORWARD BACK VOLUP VOLDOWN HOLD)";
                return false;
            }
        }
    } else if (command == "home" || command == "quit") {
        event->action = command == "home" ? SCRIPT_HOME : SCRIPT_QUIT;
        if (arguments != 0) {
            *message = command + " takes nothing after it";
            return false;
        }
    } else if (command == "screen") {
        event->action = SCRIPT_SCREEN;
        // Words are split at blanks, so a path with a space counts as two arguments and is
        // refused. The count is tested first because words[2] may not exist.
        if (arguments != 1 || !(ends_with(words[2], ".txt") || ends_with(words[2], ".png"))) {
            *message = "screen needs one file ending in .txt or .png";
            return false;
        }
        event->path = words[2];
    } else {
        *message = "unknown command '" + command + "' (press release remote home screen quit)";
        return false;
    }
    return true;
}

void apply(const ScriptEvent &event) {
    std::string error;
    switch (event.action) {
        case SCRIPT_PRESS:
            host_ctrl_press(HOST_INPUT_SCRIPT, event.mask);
            break;
        case SCRIPT_RELEASE:
            host_ctrl_release(HOST_INPUT_SCRIPT, event.mask);
            break;
        case SCRIPT_REMOTE:
            host_hprm_set(HOST_INPUT_SCRIPT, event.mask);
            break;
        case SCRIPT_HOME:
            host_raise_exit_request();
            break;
        case SCRIPT_SCREEN: {
            // parse_line lets two endings through, so whatever is not .png is .txt.
            bool png = ends_with(event.path, ".png");
            bool written = png ? host_screen_write_png(event.path.c_str(), &error)
                               : host_screen_write_text(event.path.c_str(), &error);
            if (!written) {
                fprintf(stderr, "sonavel: script at vblank %llu: %s\n",
                        (unsigned long long)event.vblank, error.c_str());
                // A screen that cannot be written ends the run with status 1, so it does not pass
                // for a successful one.
                host_exit(1);
            }
            break;
        }
        case SCRIPT_QUIT:
            host_exit(0);
    }
}

}  // namespace

bool host_script_parse(const std::string &text, const std::string &name, std::string *error) {
    std::vector<ScriptEvent> events;
    std::istringstream lines(text);
    std::string line;
    // Blank and comment lines are counted too, so the number in a message matches the file.
    for (int number = 1; std::getline(lines, line); number++) {
        bool empty = false;
        ScriptEvent event;
        std::string message;
        if (!parse_line(line, &empty, &event, &message)) {
            *error = name + ":" + std::to_string(number) + ": " + message;
            return false;
        }
        if (!empty) events.push_back(event);
    }
    // Events of one vblank keep their order in the file.
    std::stable_sort(events.begin(), events.end(), [](const ScriptEvent &a, const ScriptEvent &b) {
        // Compares vblanks alone. With "20 press UP", "10 home", "20 release UP" the home event
        // moves to the front and the press stays ahead of the release.
        return a.vblank < b.vblank;
    });
    script_events = events;
    script_next = 0;
    return true;
}

bool host_script_load(const char *path, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    struct stat info;
    // Opening a folder for reading can succeed on Linux; without the S_ISDIR test it would pass as
    // an empty script.
    if (!in || stat(path, &info) != 0 || S_ISDIR(info.st_mode)) {
        *error = std::string("cannot read script ") + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return host_script_parse(text.str(), path, error);
}

void host_script_at_vblank(uint64_t vblank) {
    // Takes events at or before this vblank, so a skipped number loses none: with events at 5, 5
    // and 9, a call for 7 applies the first two. script_next is already past the event while apply
    // runs.
    while (script_next < script_events.size() && script_events[script_next].vblank <= vblank)
        apply(script_events[script_next++]);
}

bool host_script_has_future_events(uint64_t vblank) {
    (void)vblank;
    // Needs no comparison with the vblank as long as host_script_at_vblank has run for it: what is
    // left is later.
    return script_next < script_events.size();
}
