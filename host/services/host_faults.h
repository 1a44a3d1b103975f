// Faults the host can inject into its stand-ins for the console's services
// (`--fault SPEC`), so the system's handling of failing files, folders, audio
// channels and memory can be tried on purpose. The system never sees them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/host_only.h"

enum HostFaultKind {
    HOST_FAULT_READ,           // sceIoRead fails over a range of one file's bytes
    HOST_FAULT_READ_STOP,      // sceIoRead fails once a file has delivered so much
    HOST_FAULT_FOLDER,         // sceIoDopen of a folder fails
    HOST_FAULT_AUDIO_RESERVE,  // sceAudioChReserve fails from the Nth call on
    HOST_FAULT_HEAP,           // the program's own malloc/calloc refuse large blocks
};

// A place in a file: a byte offset, or a percentage of the file's size.
struct HostFaultOffset {
    int64_t value = 0;
    bool percent = false;
};

struct HostFault {
    HostFaultKind kind = HOST_FAULT_READ;
    std::string name;                // read, read-stop, folder: how the ms0:/ path ends
    HostFaultOffset from;            // read: the first byte that cannot be read;
                                     // read-stop: the bytes delivered before reads fail
    HostFaultOffset to;              // read: the first readable byte after them
    bool to_end = true;              // read: no `to`, every byte from `from` on fails
    int64_t first_failing_call = 1;  // audio-reserve: 1 is the first reservation
    size_t smallest_refused = 0;     // heap: blocks of this many bytes or more
};

// Parses one SPEC (the forms are in the usage text); false with a message.
bool host_fault_parse(const std::string &spec, HostFault *fault, std::string *error);

// Arms the faults. Called before the system's threads run (or by a test
// between runs): the hooks read the list without a lock.
void host_faults_install(const std::vector<HostFault> &faults);
void host_faults_clear();

// Hooks for the services. Each costs one relaxed atomic load when no fault is
// armed.
//
// The bytes [*from, *to) of the file opened as path (of size bytes) that
// reads must fail on; false when no fault names that file.
bool host_fault_unreadable_range(const char *path, int64_t size, int64_t *from, int64_t *to);
// The bytes the file opened as path (of size bytes) delivers in all before its
// reads fail; false when no fault names that file.
bool host_fault_read_stop(const char *path, int64_t size, int64_t *amount);
// Whether opening the folder path must fail.
bool host_fault_folder_fails(const char *path);
// Whether this reservation must fail (every call counts, on any thread).
bool host_fault_reserve_fails();
// The smallest heap block the wrapped allocator refuses (SIZE_MAX: none).
size_t host_fault_heap_limit();
