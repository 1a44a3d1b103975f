// File manager services. Paths are "ms0:/..." on the memory stick.
#pragma once

#include "sce/types.h"

#if defined(__linux__)
// The host's <sys/stat.h> names its time fields by macros (st_atime and
// friends) that would rename the fields of SceIoStat below. Take it first and
// drop the macros, so the order of includes does not matter.
#include <sys/stat.h>
#undef st_atime
#undef st_mtime
#undef st_ctime
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define PSP_O_RDONLY 0x0001
#define PSP_O_WRONLY 0x0002
#define PSP_O_RDWR (PSP_O_RDONLY | PSP_O_WRONLY)
#define PSP_O_NBLOCK 0x0004
#define PSP_O_DIROPEN 0x0008
#define PSP_O_APPEND 0x0100
#define PSP_O_CREAT 0x0200
#define PSP_O_TRUNC 0x0400
#define PSP_O_EXCL 0x0800

#define PSP_SEEK_SET 0
#define PSP_SEEK_CUR 1
#define PSP_SEEK_END 2

// Attribute word bits of SceIoStat.st_attr.
#define FIO_SO_IFLNK 0x0008
#define FIO_SO_IFDIR 0x0010
#define FIO_SO_IFREG 0x0020

typedef struct ScePspDateTime {
    unsigned short year;
    unsigned short month;
    unsigned short day;
    unsigned short hour;
    unsigned short minute;
    unsigned short second;
    unsigned int microsecond;
} ScePspDateTime;

typedef struct SceIoStat {
    SceMode st_mode;
    unsigned int st_attr;
    SceOff st_size;
    ScePspDateTime st_ctime;
    ScePspDateTime st_atime;
    ScePspDateTime st_mtime;
    unsigned int st_private[6];
} SceIoStat;

typedef struct SceIoDirent {
    SceIoStat d_stat;
    char d_name[256];
    void *d_private;
    int dummy;
} SceIoDirent;

SceUID sceIoOpen(const char *file, int flags, SceMode mode);
int sceIoRead(SceUID fd, void *data, SceSize size);
SceOff sceIoLseek(SceUID fd, SceOff offset, int whence);
int sceIoLseek32(SceUID fd, int offset, int whence);
int sceIoClose(SceUID fd);

// Folder listing: "." and ".." first, then the entries in byte order of their names.
// sceIoDread returns 1 while it delivers an entry, 0 at the end, negative on error.
SceUID sceIoDopen(const char *dirname);
int sceIoDread(SceUID fd, SceIoDirent *dir);
int sceIoDclose(SceUID fd);

#ifdef __cplusplus
}
#endif
