// Runs the project's programs from a test through the shell, as a user would,
// and captures what they print.
#pragma once

#include <string>

namespace program_run {

struct ProgramRun {
    int status;  // the exit status; -1 when a signal ended it
    std::string out;
    std::string errors;
};

// A path in a folder of this test process's own (tests run in parallel, and
// so may other checkouts on the same machine), removed at exit.
std::string scratch(const std::string &name);

// The whole file (empty when unreadable), and a file written whole.
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);

// Runs `program arguments` (quote what needs it) under a 60-second timeout and
// the build's emulator, with standard input from /dev/null and standard
// output and errors captured; arguments that redirect standard output (" >")
// keep it where they send it. `environment` goes first, for `env` or
// VARIABLE=value.
ProgramRun run(const std::string &program, const std::string &arguments,
               const std::string &environment = "");

// What a shell command (a host tool: xprop, dbus-send, ...) printed on
// standard output, run as it is, without a timeout or the emulator.
std::string output_of(const std::string &command);

}  // namespace program_run
