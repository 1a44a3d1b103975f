// The C library's system calls for a check program run under qemu-mipsel:
// the library code built for the console, tried on Linux's o32 calls.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#undef errno
extern int errno;

// Makes one o32 system call: the number goes in $2 and the arguments in $4 to $6. The kernel sets
// $7 nonzero on failure and leaves a positive error number in $2, so a failed open with 2 there
// becomes errno 2 and a return of -1.
static long linux_call(long number, long a, long b, long c) {
    register long v0 __asm__("$2") = number;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    // The kernel may overwrite the listed temporaries, and "memory" stops the compiler from
    // caching a buffer that a read has just filled.
    __asm__ volatile("syscall"
                     : "+r"(v0), "=r"(a3)
                     : "r"(a0), "r"(a1), "r"(a2)
                     : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24",
                       "$25", "hi", "lo", "memory");
    if (a3 != 0) {
        errno = (int)v0;
        return -1;
    }
    return v0;
}

int open(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    // The caller passes a mode only with O_CREAT; fetching it otherwise would read an argument
    // that does not exist.
    int mode = flags & O_CREAT ? va_arg(arguments, int) : 0;
    va_end(arguments);
    // The access mode keeps its low two bits, while the other flags move to the bits Linux uses on
    // MIPS: 1 with create and truncate becomes 0x301. Flags not listed here are dropped.
    int linux_flags = flags & 3;
    if (flags & O_APPEND) linux_flags |= 0x8;
    if (flags & O_CREAT) linux_flags |= 0x100;
    if (flags & O_TRUNC) linux_flags |= 0x200;
    if (flags & O_EXCL) linux_flags |= 0x400;
    return (int)linux_call(4005, (long)path, linux_flags, mode);
}
int close(int fd) { return (int)linux_call(4006, fd, 0, 0); }
int read(int fd, void *data, size_t size) { return (int)linux_call(4003, fd, (long)data, (long)size); }
int write(int fd, const void *data, size_t size) {
    return (int)linux_call(4004, fd, (long)data, (long)size);
}
off_t lseek(int fd, off_t offset, int whence) { return linux_call(4019, fd, offset, whence); }
int fstat(int fd, struct stat *st) {
    memset(st, 0, sizeof *st);
    if (fd <= 2) {
        st->st_mode = S_IFCHR;
        return 0;
    }
    // The C library's stdio asks for the size (fseek to the end uses it).
    off_t here = lseek(fd, 0, SEEK_CUR);
    // The size is the offset of the end, so the position is put back afterwards; a descriptor that
    // cannot seek fails here.
    off_t end = here < 0 ? -1 : lseek(fd, 0, SEEK_END);
    if (end < 0) return -1;
    lseek(fd, here, SEEK_SET);
    st->st_mode = S_IFREG;
    st->st_size = end;
    return 0;
}
int isatty(int fd) { return fd <= 2; }
int getpid(void) { return 1; }
int kill(int pid, int signal) {
    (void)pid;
    (void)signal;
    // Ends the whole process with status 134, whichever process or signal was named.
    linux_call(4246, 134, 0, 0);
    return 0;
}
void _exit(int status) {
    for (;;) linux_call(4246, status, 0, 0);
}

static char heap[96 << 20] __attribute__((aligned(16)));
static size_t heap_used;
// Hands out the fixed 96 MiB array from the bottom up and returns the old top. A negative
// increment gives memory back, but not below the array's start.
void *sbrk(ptrdiff_t increment) {
    if (increment > (ptrdiff_t)(sizeof heap - heap_used) || -increment > (ptrdiff_t)heap_used) {
        errno = ENOMEM;
        return (void *)-1;
    }
    void *previous = heap + heap_used;
    heap_used += increment;
    return previous;
}
