// File manager services over a host folder that stands in for "ms0:/".
// Read-only: the player never writes. Paths are resolved lexically ("." and
// ".." parts, never above the root), then the host's real path must still lie
// inside the root, so a symbolic link cannot lead out of it either. A walk of
// the tree (folders opened while another is open) lists each folder once,
// however many links lead to it.
#include "sce/io.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/services/host_faults.h"
#include "host/services/host_io.h"
#include "sce/errors.h"

#ifndef SONAVEL_DEMO_DIR
#define SONAVEL_DEMO_DIR "demo/ms0"
#endif

namespace {

constexpr int kDescriptorCapacity = 64;
constexpr int kFirstDescriptor = 3;  // 0 to 2 are the console's standard streams
constexpr const char kDevice[] = "ms0:";
constexpr unsigned kSceModeFolder = 0x1000;
constexpr unsigned kSceModeFile = 0x2000;

// Told of every file opened (the run's open trace, the desktop's media
// controls); added before the system runs.
constexpr int kOpenObservers = 4;
std::atomic<HostOpenObserver> io_open_observers[kOpenObservers];

struct IoEntry {
    std::string name;
    SceIoStat stat;
};

struct IoDescriptor {
    bool used = false;
    bool folder = false;
    int host_fd = -1;
    std::vector<IoEntry> entries;  // a folder's listing, taken whole at open
    size_t next_entry = 0;
    // Injected faults: reads of the bytes [from, to) fail; reads fail once the
    // file has delivered read_stop bytes (-1: no such fault).
    int64_t unreadable_from = -1;
    int64_t unreadable_to = -1;
    int64_t read_stop = -1;
    int64_t delivered = 0;
};

// File-manager state, written by any thread that opens or closes (under io_mutex).
std::mutex io_mutex;
std::string io_root;  // the root's real path; empty until set
bool io_root_chosen = false;
bool io_root_is_music = false;  // the root stands for ms0:/PSP/MUSIC/, not for ms0:/
IoDescriptor io_descriptors[kDescriptorCapacity];
// The folders the current walk has listed (device and inode), so that a
// folder reached again through a link is not listed again: without this, two
// folders holding links to each other make a walk endless. Cleared when a
// folder is opened while no other is open.
std::set<std::pair<dev_t, ino_t>> io_walked;
// Files named on the command line: when set, the music folder is the files'
// common folder and holds only them and the folders on the way to them (real
// paths).
std::set<std::string> io_only_files;
std::set<std::string> io_only_folders;

bool only_named(const std::string &real) {
    return io_only_files.empty() || io_only_files.count(real) != 0 ||
           io_only_folders.count(real) != 0;
}

bool set_root_locked(const char *dir, bool music) {
    char real[PATH_MAX];
    struct stat info;
    if (dir == nullptr || realpath(dir, real) == nullptr || stat(real, &info) != 0 ||
        !S_ISDIR(info.st_mode))
        return false;
    io_root = real;
    io_root_chosen = true;
    io_root_is_music = music;
    return true;
}

// Below a music folder only ms0:/PSP/MUSIC/ and what lies under it exist; the
// two names are matched without regard to case, as on the memory stick.
bool strip_music_prefix(std::vector<std::string> *parts) {
    if (parts->size() < 2 || strcasecmp((*parts)[0].c_str(), "PSP") != 0 ||
        strcasecmp((*parts)[1].c_str(), "MUSIC") != 0)
        return false;
    parts->erase(parts->begin(), parts->begin() + 2);
    return true;
}

const std::string &root_locked() {
    if (!io_root_chosen) {
        io_root_chosen = true;
        if (!set_root_locked(SONAVEL_DEMO_DIR, false)) io_root.clear();
    }
    return io_root;
}

bool inside_root(const std::string &real, const std::string &root) {
    if (root == "/") return true;
    return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                            real[root.size()] == '/');
}

// The host path of a "ms0:/..." path, or a negative error.
int resolve_locked(const char *path, std::string *host_path) {
    if (path == nullptr) return SCE_ERROR_ILLEGAL_ARGUMENT;
    size_t device = strlen(kDevice);
    if (strncmp(path, kDevice, device) != 0) return SCE_ERROR_NOT_FOUND;
    const char *rest = path + device;
    if (*rest != '\0' && *rest != '/') return SCE_ERROR_NOT_FOUND;
    const std::string &root = root_locked();
    if (root.empty()) return SCE_ERROR_NOT_FOUND;

    std::vector<std::string> parts;
    const char *cursor = rest;
    while (*cursor != '\0') {
        while (*cursor == '/') cursor++;
        const char *end = cursor;
        while (*end != '\0' && *end != '/') end++;
        std::string part(cursor, end);
        cursor = end;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return SCE_ERROR_ACCESS_DENIED;  // would climb above the root
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (io_root_is_music && !strip_music_prefix(&parts)) return SCE_ERROR_NOT_FOUND;
    std::string joined = root;
    for (const std::string &part : parts) {
        if (joined.back() != '/') joined += '/';
        joined += part;
    }
    if (joined.size() >= PATH_MAX) return SCE_ERROR_ILLEGAL_ARGUMENT;
    char real[PATH_MAX];
    if (realpath(joined.c_str(), real) == nullptr)
        return errno == EACCES ? SCE_ERROR_ACCESS_DENIED : SCE_ERROR_NOT_FOUND;
    if (!inside_root(real, root)) return SCE_ERROR_ACCESS_DENIED;
    if (!only_named(real)) return SCE_ERROR_NOT_FOUND;
    *host_path = real;
    return 0;
}

// Whether an open host descriptor really lies inside the root. The path was
// checked before opening, but a folder on the way may have been swapped for a
// link out in between: the kernel's own name for what was opened settles it.
bool descriptor_inside_root(int host_fd, const std::string &root) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", host_fd);
    char real[PATH_MAX];
    ssize_t length = readlink(link, real, sizeof real - 1);
    if (length < 0) return errno == ENOENT;  // no /proc: the checked path stands
    real[length] = '\0';
    return inside_root(real, root);
}

int take_descriptor_locked() {
    for (int i = 0; i < kDescriptorCapacity; i++)
        if (!io_descriptors[i].used) return i;
    return -1;
}

IoDescriptor *find_locked(SceUID fd, bool folder) {
    int index = fd - kFirstDescriptor;
    if (index < 0 || index >= kDescriptorCapacity) return nullptr;
    IoDescriptor &descriptor = io_descriptors[index];
    return descriptor.used && descriptor.folder == folder ? &descriptor : nullptr;
}

void to_sce_time(time_t seconds, ScePspDateTime *out) {
    struct tm parts;
    gmtime_r(&seconds, &parts);
    out->year = (unsigned short)(parts.tm_year + 1900);
    out->month = (unsigned short)(parts.tm_mon + 1);
    out->day = (unsigned short)parts.tm_mday;
    out->hour = (unsigned short)parts.tm_hour;
    out->minute = (unsigned short)parts.tm_min;
    out->second = (unsigned short)parts.tm_sec;
    out->microsecond = 0;
}

void to_sce_stat(const struct stat &info, SceIoStat *out) {
    memset(out, 0, sizeof *out);
    bool folder = S_ISDIR(info.st_mode);
    out->st_mode = (SceMode)((folder ? kSceModeFolder : kSceModeFile) | (info.st_mode & 0777));
    out->st_attr = folder ? FIO_SO_IFDIR : FIO_SO_IFREG;
    out->st_size = folder ? 0 : (SceOff)info.st_size;
    to_sce_time(info.st_ctim.tv_sec, &out->st_ctime);
    to_sce_time(info.st_atim.tv_sec, &out->st_atime);
    to_sce_time(info.st_mtim.tv_sec, &out->st_mtime);
}

// The listing of a folder: "." and "..", then every entry in byte order of its
// name (strcmp), so that every machine lists the same folder the same way.
// Entries whose real path leaves the root (links out) are not listed, nor links
// back to this folder or a folder above it, nor a folder this walk has listed
// already (its real place wins over a link in the same folder).
void list_folder(const std::string &host_path, DIR *dir, const std::string &root,
                 std::vector<IoEntry> *entries) {
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        names.push_back(entry->d_name);
    }
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return strcmp(a.c_str(), b.c_str()) < 0;
    });

    struct stat info;
    IoEntry dot;
    if (stat(host_path.c_str(), &info) == 0) to_sce_stat(info, &dot.stat);
    dot.name = ".";
    entries->push_back(dot);
    dot.name = "..";
    entries->push_back(dot);
    struct Found {
        std::string name;
        struct stat info;
        bool link;
    };
    std::vector<Found> found;
    int folder = dirfd(dir);
    for (const std::string &name : names) {
        // The folder itself lies inside the root, so only a link can lead out:
        // resolve just those (resolving every entry made big listings slow).
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        bool link = S_ISLNK(info.st_mode);
        if (link) {
            std::string full = host_path + "/" + name;
            char real[PATH_MAX];
            if (realpath(full.c_str(), real) == nullptr || !inside_root(real, root)) continue;
            // A link to this folder or above it would make a walk of the tree endless.
            if (inside_root(host_path, real)) continue;
            if (stat(real, &info) != 0) continue;
            if (!only_named(real)) continue;
        } else if (!only_named((host_path == "/" ? "" : host_path) + "/" + name)) {
            continue;
        }
        found.push_back({name, info, link});
    }
    // Folders of their own first, then folders reached through links.
    std::vector<bool> listed(found.size(), true);
    for (bool links : {false, true})
        for (size_t i = 0; i < found.size(); i++)
            if (found[i].link == links && S_ISDIR(found[i].info.st_mode))
                listed[i] = io_walked.insert({found[i].info.st_dev, found[i].info.st_ino}).second;
    for (size_t i = 0; i < found.size(); i++) {
        if (!listed[i]) continue;
        IoEntry item;
        item.name = found[i].name;
        to_sce_stat(found[i].info, &item.stat);
        entries->push_back(item);
    }
}

bool folder_open_locked() {
    for (const IoDescriptor &descriptor : io_descriptors)
        if (descriptor.used && descriptor.folder) return true;
    return false;
}

}  // namespace

bool host_set_ms0_root(const char *dir) {
    std::lock_guard<std::mutex> guard(io_mutex);
    return set_root_locked(dir, false);
}

bool host_set_music_root(const char *dir) {
    std::lock_guard<std::mutex> guard(io_mutex);
    return set_root_locked(dir, true);
}

bool host_set_music_files(const std::vector<std::string> &files, std::string *error) {
    std::set<std::string> named;
    std::string common;
    for (const std::string &file : files) {
        char real[PATH_MAX];
        struct stat info;
        if (realpath(file.c_str(), real) == nullptr || stat(real, &info) != 0) {
            *error = file + ": " + strerror(errno);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            *error = file + ": not a file (a folder plays alone, as --music DIR)";
            return false;
        }
        std::string path = real;
        std::string folder = path.substr(0, path.find_last_of('/'));
        if (folder.empty()) folder = "/";
        if (named.empty()) {
            common = folder;
        } else {
            while (!inside_root(folder, common)) {
                size_t slash = common.find_last_of('/');
                common = slash == 0 ? "/" : common.substr(0, slash);
            }
        }
        named.insert(path);
    }
    std::lock_guard<std::mutex> guard(io_mutex);
    if (named.empty() || !set_root_locked(common.c_str(), true)) {
        *error = "no file to play";
        return false;
    }
    io_only_files = named;
    io_only_folders.clear();
    for (const std::string &path : named)
        for (size_t slash = path.find_last_of('/'); slash != std::string::npos && slash > 0;
             slash = path.find_last_of('/', slash - 1)) {
            std::string folder = path.substr(0, slash);
            if (!inside_root(folder, io_root)) break;
            io_only_folders.insert(folder);
        }
    io_only_folders.insert(io_root);
    return true;
}

SceUID sceIoOpen(const char *file, int flags, SceMode mode) {
    (void)mode;
    if ((flags & PSP_O_RDONLY) == 0 ||
        (flags & (PSP_O_WRONLY | PSP_O_APPEND | PSP_O_CREAT | PSP_O_TRUNC | PSP_O_EXCL)) != 0)
        return SCE_ERROR_ACCESS_DENIED;  // the memory stick is only read
    std::lock_guard<std::mutex> guard(io_mutex);
    std::string host_path;
    int resolved = resolve_locked(file, &host_path);
    if (resolved < 0) return resolved;
    int slot = take_descriptor_locked();
    if (slot < 0) return SCE_ERROR_TOO_MANY_FILES;
    // Non-blocking, so that a pipe swapped in after the check cannot hang the open.
    int host_fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (host_fd < 0) return errno == EACCES ? SCE_ERROR_ACCESS_DENIED : SCE_ERROR_NOT_FOUND;
    // Only regular files are opened; what was opened is what counts.
    struct stat info;
    if (fstat(host_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(host_fd);
        return SCE_ERROR_ILLEGAL_ARGUMENT;
    }
    if (!descriptor_inside_root(host_fd, io_root)) {
        close(host_fd);
        return SCE_ERROR_ACCESS_DENIED;
    }
    IoDescriptor &descriptor = io_descriptors[slot];
    descriptor = IoDescriptor();
    descriptor.used = true;
    descriptor.host_fd = host_fd;
    if (!host_fault_unreadable_range(file, (int64_t)info.st_size, &descriptor.unreadable_from,
                                     &descriptor.unreadable_to))
        descriptor.unreadable_from = descriptor.unreadable_to = -1;
    if (!host_fault_read_stop(file, (int64_t)info.st_size, &descriptor.read_stop))
        descriptor.read_stop = -1;
    for (auto &observer_slot : io_open_observers)
        if (HostOpenObserver observer = observer_slot.load(std::memory_order_relaxed))
            observer(file, host_path.c_str());
    return kFirstDescriptor + slot;
}

int sceIoRead(SceUID fd, void *data, SceSize size) {
    if (data == nullptr && size > 0) return SCE_ERROR_ILLEGAL_ARGUMENT;
    std::lock_guard<std::mutex> guard(io_mutex);
    IoDescriptor *descriptor = find_locked(fd, false);
    if (descriptor == nullptr) return SCE_ERROR_BAD_FILE;
    size_t wanted = std::min<size_t>(size, INT_MAX);
    if (descriptor->unreadable_from >= 0) {
        // An injected fault: the bytes before the bad range still come, as a
        // short read; a read that starts inside it fails.
        off_t at = lseek(descriptor->host_fd, 0, SEEK_CUR);
        if (at >= descriptor->unreadable_from && at < descriptor->unreadable_to)
            return SCE_ERROR_IO;
        if (at < descriptor->unreadable_from)
            wanted = std::min<size_t>(wanted, (size_t)(descriptor->unreadable_from - at));
    }
    if (descriptor->read_stop >= 0) {
        if (descriptor->delivered >= descriptor->read_stop) return SCE_ERROR_IO;
        wanted = std::min<size_t>(wanted, (size_t)(descriptor->read_stop - descriptor->delivered));
    }
    size_t done = 0;
    while (done < wanted) {
        ssize_t got = read(descriptor->host_fd, static_cast<char *>(data) + done, wanted - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && done == 0) return SCE_ERROR_GENERIC;
        if (got <= 0) break;
        done += (size_t)got;
    }
    descriptor->delivered += (int64_t)done;
    return (int)done;
}

SceOff sceIoLseek(SceUID fd, SceOff offset, int whence) {
    if (whence != PSP_SEEK_SET && whence != PSP_SEEK_CUR && whence != PSP_SEEK_END)
        return SCE_ERROR_ILLEGAL_ARGUMENT;
    std::lock_guard<std::mutex> guard(io_mutex);
    IoDescriptor *descriptor = find_locked(fd, false);
    if (descriptor == nullptr) return SCE_ERROR_BAD_FILE;
    static_assert(SEEK_SET == PSP_SEEK_SET && SEEK_CUR == PSP_SEEK_CUR && SEEK_END == PSP_SEEK_END,
                  "seek origins match");
    off_t position = lseek(descriptor->host_fd, (off_t)offset, whence);
    if (position < 0) return SCE_ERROR_ILLEGAL_ARGUMENT;  // before the start
    return (SceOff)position;
}

int sceIoLseek32(SceUID fd, int offset, int whence) {
    SceOff position = sceIoLseek(fd, offset, whence);
    if (position < 0) return (int)position;
    if (position > INT_MAX) return SCE_ERROR_ILLEGAL_ARGUMENT;
    return (int)position;
}

int sceIoClose(SceUID fd) {
    std::lock_guard<std::mutex> guard(io_mutex);
    IoDescriptor *descriptor = find_locked(fd, false);
    if (descriptor == nullptr) return SCE_ERROR_BAD_FILE;
    close(descriptor->host_fd);
    *descriptor = IoDescriptor();
    return 0;
}

SceUID sceIoDopen(const char *dirname) {
    std::lock_guard<std::mutex> guard(io_mutex);
    std::string host_path;
    int resolved = resolve_locked(dirname, &host_path);
    if (resolved < 0) return resolved;
    if (host_fault_folder_fails(dirname)) return SCE_ERROR_IO;
    int slot = take_descriptor_locked();
    if (slot < 0) return SCE_ERROR_TOO_MANY_FILES;
    int host_fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (host_fd < 0) return errno == ENOTDIR ? SCE_ERROR_ILLEGAL_ARGUMENT : SCE_ERROR_NOT_FOUND;
    if (!descriptor_inside_root(host_fd, io_root)) {
        close(host_fd);
        return SCE_ERROR_ACCESS_DENIED;
    }
    struct stat info;
    if (fstat(host_fd, &info) != 0) {
        close(host_fd);
        return SCE_ERROR_NOT_FOUND;
    }
    DIR *dir = fdopendir(host_fd);
    if (dir == nullptr) {
        close(host_fd);
        return SCE_ERROR_NOT_FOUND;
    }
    // A folder opened while none is open starts a new walk.
    if (!folder_open_locked()) io_walked.clear();
    io_walked.insert({info.st_dev, info.st_ino});
    IoDescriptor &descriptor = io_descriptors[slot];
    descriptor = IoDescriptor();
    descriptor.used = true;
    descriptor.folder = true;
    list_folder(host_path, dir, io_root, &descriptor.entries);
    closedir(dir);
    return kFirstDescriptor + slot;
}

int sceIoDread(SceUID fd, SceIoDirent *dir) {
    if (dir == nullptr) return SCE_ERROR_ILLEGAL_ARGUMENT;
    std::lock_guard<std::mutex> guard(io_mutex);
    IoDescriptor *descriptor = find_locked(fd, true);
    if (descriptor == nullptr) return SCE_ERROR_BAD_FILE;
    if (descriptor->next_entry >= descriptor->entries.size()) return 0;
    const IoEntry &entry = descriptor->entries[descriptor->next_entry++];
    dir->d_stat = entry.stat;
    memset(dir->d_name, 0, sizeof dir->d_name);
    strncpy(dir->d_name, entry.name.c_str(), sizeof dir->d_name - 1);
    dir->d_private = nullptr;
    return 1;
}

int sceIoDclose(SceUID fd) {
    std::lock_guard<std::mutex> guard(io_mutex);
    IoDescriptor *descriptor = find_locked(fd, true);
    if (descriptor == nullptr) return SCE_ERROR_BAD_FILE;
    *descriptor = IoDescriptor();
    return 0;
}

bool host_io_add_open_observer(HostOpenObserver observer) {
    for (auto &slot : io_open_observers) {
        HostOpenObserver empty = nullptr;
        if (slot.compare_exchange_strong(empty, observer)) return true;
    }
    return false;
}

bool host_io_holds(const char *host_path) {
    // A file not there yet lies where its folder lies.
    std::string path = host_path;
    char real[PATH_MAX];
    std::string tail;
    while (realpath(path.c_str(), real) == nullptr) {
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) {
            if (getcwd(real, sizeof real) == nullptr) return false;
            break;
        }
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    std::lock_guard<std::mutex> guard(io_mutex);
    const std::string &root = root_locked();
    return !root.empty() && inside_root(real, root);
}
