// Fault injection for the host's stand-in services: which file reads, folder
// opens, channel reservations and heap blocks fail, as `--fault` chose.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "host/services/host_faults.h"

namespace {

// The armed faults: written by install and clear before the system's threads
// start (or by a test between its runs), read by the hooks on any thread.
// Threads started after the install see the list as it was written.
std::vector<HostFault> fault_list;
// The hooks that walk fault_list test this first, so a run without faults never touches the list.
// Relaxed order is enough because the list is complete before the reading threads start.
std::atomic<bool> fault_armed{false};
// Reservations seen since the install, counted by whichever thread reserves.
std::atomic<int64_t> fault_reservations{0};
// The smallest refused heap block, read by the allocator on every call.
std::atomic<size_t> fault_heap_limit{SIZE_MAX};

bool parse_number(const std::string &text, int64_t lowest, int64_t *value) {
    // Digits only, so signs and spaces are refused too. At most 18 digits keeps the number below
    // 10^18, which fits in int64_t, so strtoll cannot overflow.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 18)
        return false;
    *value = strtoll(text.c_str(), nullptr, 10);
    return *value >= lowest;
}

bool parse_offset(const std::string &text, HostFaultOffset *offset) {
    // The sign is cut off before the digits are parsed: "50%" gives 50 with percent set, while a
    // bare "%" leaves empty text and fails.
    offset->percent = !text.empty() && text.back() == '%';
    std::string digits = offset->percent ? text.substr(0, text.size() - 1) : text;
    if (!parse_number(digits, 0, &offset->value)) return false;
    return !offset->percent || offset->value <= 100;
}

int64_t place_in(const HostFaultOffset &offset, int64_t size) {
    // Multiplying before dividing keeps the precision, and the result rounds down: 50% of 1001
    // bytes is 50050 / 100 = 500.
    return offset.percent ? size * offset.value / 100 : offset.value;
}

// "PSP/MUSIC/" and "PSP/MUSIC" name the same folder; "/" stays itself.
std::string without_trailing_slashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool ends_with(const std::string &text, const std::string &ending) {
    // The size test comes first because the subtraction would wrap for a shorter text. This is a
    // plain suffix match, not one by path component: "b.mp3" also matches "ab.mp3".
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// "read:NAME@FROM" or "read:NAME@FROM-TO"; the last '@' ends the name.
bool parse_read(const std::string &spec, const std::string &rest, HostFault *fault,
                std::string *error) {
    size_t at = rest.rfind('@');
    if (at == std::string::npos || at == 0) {
        *error = "--fault " + spec + ": read takes NAME@FROM or NAME@FROM-TO";
        return false;
    }
    fault->name = rest.substr(0, at);
    std::string range = rest.substr(at + 1);
    size_t dash = range.find('-');
    fault->to_end = dash == std::string::npos;
    // Without a dash, substr(0, npos) passes the whole range as FROM. A second dash ends up in TO,
    // where parse_offset refuses it as a non-digit.
    bool ok = parse_offset(range.substr(0, dash), &fault->from) &&
              (fault->to_end || parse_offset(range.substr(dash + 1), &fault->to));
    // Only offsets of the same unit can be compared here. A mix such as "50%-1000" depends on the
    // file's size, so host_fault_unreadable_range settles it.
    if (ok && !fault->to_end && fault->from.percent == fault->to.percent &&
        fault->to.value <= fault->from.value)
        ok = false;
    if (!ok) {
        *error = "--fault " + spec +
                 ": FROM and TO are byte offsets or percentages (0% to 100%), TO after FROM";
        return false;
    }
    return true;
}

}  // namespace

bool host_fault_parse(const std::string &spec, HostFault *fault, std::string *error) {
    *fault = HostFault();
    // The first colon ends the kind, so the name after it may contain more colons.
    size_t colon = spec.find(':');
    std::string kind = spec.substr(0, colon);
    std::string rest = colon == std::string::npos ? "" : spec.substr(colon + 1);
    bool has_value = colon != std::string::npos;
    if (kind == "read" && has_value) {
        fault->kind = HOST_FAULT_READ;
        return parse_read(spec, rest, fault, error);
    }
    if (kind == "read-stop" && has_value) {
        fault->kind = HOST_FAULT_READ_STOP;
        size_t at = rest.rfind('@');
        if (at != std::string::npos && at > 0 && parse_offset(rest.substr(at + 1), &fault->from)) {
            fault->name = rest.substr(0, at);
            return true;
        }
        *error = "--fault " + spec +
                 ": read-stop takes NAME@AMOUNT, a byte count or a percentage (0% to 100%)";
        return false;
    }
    if (kind == "folder" && has_value && !rest.empty()) {
        fault->kind = HOST_FAULT_FOLDER;
        // Stored without its slashes because host_fault_folder_fails strips the opened path the
        // same way before comparing.
        fault->name = without_trailing_slashes(rest);
        return true;
    }
    if (kind == "audio-reserve") {
        fault->kind = HOST_FAULT_AUDIO_RESERVE;
        // A bare "audio-reserve" keeps the default first_failing_call. "audio-reserve:" does have
        // a value, an empty one, and parse_number refuses it.
        if (!has_value) return true;
        if (parse_number(rest, 1, &fault->first_failing_call)) return true;
        *error = "--fault " + spec + ": audio-reserve takes a call number from 1";
        return false;
    }
    if (kind == "heap" && has_value) {
        fault->kind = HOST_FAULT_HEAP;
        int64_t bytes = 0;
        if (parse_number(rest, 1, &bytes)) {
            fault->smallest_refused = (size_t)bytes;
            return true;
        }
        *error = "--fault " + spec + ": heap takes a block size in bytes from 1";
        return false;
    }
    *error =
        "--fault takes read:NAME@FROM[-TO], read-stop:NAME@AMOUNT, folder:NAME, audio-reserve[:N] "
        "or heap:BYTES, "
        "not '" +
        spec + "'";
    // Known kinds that lack their value, such as "read" or "folder:", end up here as well.
    return false;
}

void host_faults_install(const std::vector<HostFault> &faults) {
    // Also restarts the reservation count, so call numbers run from this install.
    host_faults_clear();
    fault_list = faults;
    size_t heap_limit = SIZE_MAX;
    // The lowest limit wins: with heap:4096 and heap:1024 installed, 1024 is kept. Without a heap
    // fault the limit stays SIZE_MAX.
    for (const HostFault &fault : faults)
        if (fault.kind == HOST_FAULT_HEAP && fault.smallest_refused < heap_limit)
            heap_limit = fault.smallest_refused;
    fault_heap_limit.store(heap_limit, std::memory_order_relaxed);
    fault_armed.store(!faults.empty(), std::memory_order_relaxed);
}

void host_faults_clear() {
    fault_armed.store(false, std::memory_order_relaxed);
    fault_heap_limit.store(SIZE_MAX, std::memory_order_relaxed);
    fault_reservations.store(0, std::memory_order_relaxed);
    fault_list.clear();
}

bool host_fault_unreadable_range(const char *path, int64_t size, int64_t *from, int64_t *to) {
    if (!fault_armed.load(std::memory_order_relaxed) || path == nullptr) return false;
    // The first read fault whose name matches decides alone; later ones for the same file are not
    // consulted, even when its range turns out empty.
    for (const HostFault &fault : fault_list) {
        if (fault.kind != HOST_FAULT_READ || !ends_with(path, fault.name)) continue;
        *from = place_in(fault.from, size);
        *to = fault.to_end ? INT64_MAX : place_in(fault.to, size);
        // Empty for this size means no fault: "50%-100" on a 1000-byte file gives 500 to 100. The
        // outputs have been written by then, so callers go by the return value.
        return *to > *from;
    }
    return false;
}

bool host_fault_read_stop(const char *path, int64_t size, int64_t *amount) {
    if (!fault_armed.load(std::memory_order_relaxed) || path == nullptr) return false;
    for (const HostFault &fault : fault_list) {
        if (fault.kind != HOST_FAULT_READ_STOP || !ends_with(path, fault.name)) continue;
        *amount = place_in(fault.from, size);
        return true;
    }
    return false;
}

bool host_fault_folder_fails(const char *path) {
    if (!fault_armed.load(std::memory_order_relaxed) || path == nullptr) return false;
    std::string folder = without_trailing_slashes(path);
    for (const HostFault &fault : fault_list)
        if (fault.kind == HOST_FAULT_FOLDER && ends_with(folder, fault.name)) return true;
    return false;
}

bool host_fault_reserve_fails() {
    if (!fault_armed.load(std::memory_order_relaxed)) return false;
    // fetch_add returns the count before this call, so adding 1 numbers calls from 1 and gives
    // concurrent callers different numbers. With a first_failing_call of 3, calls 1 and 2 pass and
    // every later one fails.
    int64_t call = fault_reservations.fetch_add(1, std::memory_order_relaxed) + 1;
    for (const HostFault &fault : fault_list)
        if (fault.kind == HOST_FAULT_AUDIO_RESERVE && call >= fault.first_failing_call) return true;
    return false;
}

size_t host_fault_heap_limit() {
    // Needs no fault_armed test, since SIZE_MAX already stands for no limit.
    return fault_heap_limit.load(std::memory_order_relaxed);
}
