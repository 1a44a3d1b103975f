// What the C library (newlib) asks of the system underneath: files over the
// console's file manager, the heap over one block of the console's user
// memory, a lock for the allocator, and the program's end. newlib's MIPS
// build calls these by their plain names (open, read, sbrk); the underscored
// names are the same functions.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <malloc.h>
#include <reent.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <sys/time.h>
#include <unistd.h>

// newlib names the time fields of struct stat by macros, which would rename
// those of SceIoStat too.
#undef st_atime
#undef st_mtime
#undef st_ctime

#include "psp/sce_console.h"
#include "sce/errors.h"
#include "sce/io.h"
#include "sce/thread.h"

#undef errno
extern int errno;

// What the heap leaves the kernel: the stacks of threads made later (the
// update thread and four audio threads take about 270 KB) and its own needs.
#define KERNEL_RESERVE_BYTES (1024 * 1024)
#define STDOUT_FD 1
#define STDERR_FD 2

static char *heap_start;
static char *heap_end;
static char *heap_top;

void psp_libc_init(void);
void psp_libc_init(void) {
    SceSize free_bytes = sceKernelMaxFreeMemSize();
    if (free_bytes <= KERNEL_RESERVE_BYTES) return;
    SceSize size = (free_bytes - KERNEL_RESERVE_BYTES) & ~(SceSize)0xFFFF;
    SceUID block =
        sceKernelAllocPartitionMemory(PSP_USER_PARTITION, "heap", PSP_SMEM_LOW, size, NULL);
    if (block < 0) return;
    heap_start = heap_top = (char *)sceKernelGetBlockHeadAddr(block);
    heap_end = heap_start + size;
}

void *sbrk(ptrdiff_t increment) {
    if (heap_start == NULL || increment > heap_end - heap_top || increment < heap_start - heap_top) {
        errno = ENOMEM;
        return (void *)-1;
    }
    char *previous = heap_top;
    heap_top += increment;
    return previous;
}

// The allocator's lock: recursive, held by one thread at a time. A thread that
// finds it taken gives up the processor until it is free.
static volatile int malloc_owner = -1;
static int malloc_depth;

void __malloc_lock(struct _reent *reent) {
    (void)reent;
    int self = sceKernelGetThreadId();
    if (malloc_owner == self) {
        malloc_depth++;
        return;
    }
    for (;;) {
        int expected = -1;
        if (__atomic_compare_exchange_n(&malloc_owner, &expected, self, 0, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED))
            break;
        sceKernelDelayThread(100);
    }
    malloc_depth = 1;
}

void __malloc_unlock(struct _reent *reent) {
    (void)reent;
    if (--malloc_depth == 0) __atomic_store_n(&malloc_owner, -1, __ATOMIC_RELEASE);
}

static int console_error(int result) {
    errno = result == SCE_ERROR_NOT_FOUND ? ENOENT : EIO;
    return -1;
}

int open(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    int mode = flags & O_CREAT ? va_arg(arguments, int) : 0;
    va_end(arguments);
    int console_flags = 0;
    switch (flags & O_ACCMODE) {
        case O_RDONLY: console_flags = PSP_O_RDONLY; break;
        case O_WRONLY: console_flags = PSP_O_WRONLY; break;
        default: console_flags = PSP_O_RDWR; break;
    }
    if (flags & O_APPEND) console_flags |= PSP_O_APPEND;
    if (flags & O_CREAT) console_flags |= PSP_O_CREAT;
    if (flags & O_TRUNC) console_flags |= PSP_O_TRUNC;
    if (flags & O_EXCL) console_flags |= PSP_O_EXCL;
    SceUID fd = sceIoOpen(path, console_flags, mode);
    return fd < 0 ? console_error(fd) : fd;
}

int close(int fd) {
    if (fd == STDOUT_FD || fd == STDERR_FD || fd == 0) return 0;
    int result = sceIoClose(fd);
    return result < 0 ? console_error(result) : 0;
}

int read(int fd, void *data, size_t size) {
    int result = sceIoRead(fd, data, size);
    return result < 0 ? console_error(result) : result;
}

int write(int fd, const void *data, size_t size) {
    int result = sceIoWrite(fd, data, size);
    return result < 0 ? console_error(result) : result;
}

off_t lseek(int fd, off_t offset, int whence) {
    SceOff result = sceIoLseek(fd, offset, whence);
    return result < 0 ? console_error((int)result) : (off_t)result;
}

int fstat(int fd, struct stat *st) {
    memset(st, 0, sizeof *st);
    if (fd <= 2) {
        st->st_mode = S_IFCHR;
        return 0;
    }
    // The C library's stdio asks for the size (fseek to the end uses it).
    off_t here = lseek(fd, 0, SEEK_CUR);
    off_t end = here < 0 ? -1 : lseek(fd, 0, SEEK_END);
    if (end < 0) return -1;
    lseek(fd, here, SEEK_SET);
    st->st_mode = S_IFREG;
    st->st_size = end;
    return 0;
}

int isatty(int fd) { return fd <= STDERR_FD; }

int stat(const char *path, struct stat *st) {
    (void)path;
    (void)st;
    errno = ENOSYS;
    return -1;
}

int unlink(const char *path) {
    (void)path;
    errno = ENOSYS;
    return -1;
}

int link(const char *from, const char *to) {
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
}

int getpid(void) { return 1; }

int kill(int pid, int signal) {
    (void)pid;
    (void)signal;
    sceKernelExitGame();
    return 0;
}

void _exit(int status) {
    (void)status;
    sceKernelExitGame();
    for (;;) sceKernelSleepThread();
}

int gettimeofday(struct timeval *tv, void *tz) {
    (void)tz;
    if (tv) tv->tv_sec = tv->tv_usec = 0;
    return 0;
}

clock_t times(struct tms *buffer) {
    memset(buffer, 0, sizeof *buffer);
    return 0;
}

#define SAME_AS(name) __attribute__((alias(#name)))
int _open(const char *path, int flags, ...) SAME_AS(open);
int _close(int fd) SAME_AS(close);
int _read(int fd, void *data, size_t size) SAME_AS(read);
int _write(int fd, const void *data, size_t size) SAME_AS(write);
off_t _lseek(int fd, off_t offset, int whence) SAME_AS(lseek);
int _fstat(int fd, struct stat *st) SAME_AS(fstat);
int _isatty(int fd) SAME_AS(isatty);
int _stat(const char *path, struct stat *st) SAME_AS(stat);
int _unlink(const char *path) SAME_AS(unlink);
int _link(const char *from, const char *to) SAME_AS(link);
int _getpid(void) SAME_AS(getpid);
int _kill(int pid, int signal) SAME_AS(kill);
void *_sbrk(ptrdiff_t increment) SAME_AS(sbrk);
int _gettimeofday(struct timeval *tv, void *tz) SAME_AS(gettimeofday);
clock_t _times(struct tms *buffer) SAME_AS(times);
