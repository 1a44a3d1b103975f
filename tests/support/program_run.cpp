/*
 * Runs a program through the shell and hands back its exit status and captured output. run sends
 * both streams to fixed names inside the scratch folder and reads them back, so each call
 * overwrites the files of the one before, and concurrent calls within one process would mix their
 * output.
 */
#include "support/program_run.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace program_run {

std::string scratch(const std::string &name) {
    // Kept for the whole process (the exit handler below still needs it).
    static const std::string *folder = [] {
        std::string pattern = testing::TempDir() + "/sonavel-test-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        const char *made = mkdtemp(path.data());
        // This fallback returns before the exit handler is registered, so the shared temporary
        // folder is not deleted.
        if (made == nullptr) return new std::string(testing::TempDir());
        atexit([] { std::filesystem::remove_all(scratch("")); });
        return new std::string(made);
    }();
    return *folder + "/" + name;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string output_of(const std::string &command) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char chunk[512];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    pclose(pipe);
    return out;
}

ProgramRun run(const std::string &program, const std::string &arguments,
               const std::string &environment) {
    std::string out = scratch("stdout.bin"), errors = scratch("stderr.txt");
    // When the arguments redirect standard output elsewhere, this file is not written; a leftover
    // from an earlier call would be read as this program's output.
    std::filesystem::remove(out);
    std::string command = environment + " timeout 60 " SONAVEL_TEST_RUN + program + " " +
                          arguments + " </dev/null 2>" + errors;
    if (arguments.find(" >") == std::string::npos) command += " >" + out;
    int status = system(command.c_str());
    // A run stopped by the time limit shows up as status 124, the exit code of timeout itself.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(errors)};
}

}  // namespace program_run
