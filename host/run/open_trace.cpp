// The open trace: "PATH<TAB>VmRSS<TAB>VmHWM" (kilobytes, from /proc/self/status)
// for every file opened below ms0:/, written as each open succeeds.
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "host/run/host_open_trace.h"
#include "host/services/host_io.h"

namespace {

// Set once at start-up before the system runs; lines are written by whichever
// thread opens a file, under trace_mutex.
std::mutex trace_mutex;
FILE *trace_file = nullptr;

// One "Name:   1234 kB" figure of /proc/self/status, or -1.
long status_kilobytes(const char *status, const char *name) {
    const char *at = strstr(status, name);
    long value = -1;
    if (at == nullptr || sscanf(at + strlen(name), " %ld", &value) != 1) return -1;
    return value;
}

// Records one opened file.
void note_open(const char *sce_path, const char *) {
    std::lock_guard<std::mutex> guard(trace_mutex);
    if (trace_file == nullptr) return;
    char status[4096] = "";
    if (FILE *in = fopen("/proc/self/status", "r")) {
        size_t got = fread(status, 1, sizeof status - 1, in);
        status[got] = '\0';
        fclose(in);
    }
    fprintf(trace_file, "%s\t%ld\t%ld\n", sce_path, status_kilobytes(status, "VmRSS:"),
            status_kilobytes(status, "VmHWM:"));
    // The run may end with _exit at any vblank: every line is out at once.
    fflush(trace_file);
}

}  // namespace

bool host_open_trace_start(const char *path) {
    std::lock_guard<std::mutex> guard(trace_mutex);
    if (trace_file != nullptr) fclose(trace_file);
    trace_file = fopen(path, "w");
    return trace_file != nullptr && host_io_add_open_observer(note_open);
}
