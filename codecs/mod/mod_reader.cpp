// Loads a module file through the console's file service: the library's own
// file loader would open the path with the C library, which knows nothing of
// "ms0:/". A library reader (MREADER) over sceIoRead and sceIoLseek hands
// the loaders the file as its file reader would, through a read-ahead
// buffer, since the loaders take most of a file a byte at a time.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codecs/mod/mod_codec.h"
#include "sce/io.h"

#define MOD_READ_AHEAD 16384

// Positions travel through the library's `long`, which may have 32 bits, so
// larger files are refused; inside the file every offset fits 32 bits.
static const SceOff mod_max_file_size = 0x7FFFFFFF;

struct ModFileReader {
    MREADER reader;  // first, so the library's pointer is this record's
    SceUID file;
    uint32_t size;
    uint32_t position;      // the next byte to hand out
    bool past_end;          // a read or get met the end, as the C library's end-of-file flag
    bool failed;            // the medium refused a read
    uint32_t buffer_start;  // the file offset of buffer[0]
    uint32_t buffer_length;
    unsigned char buffer[MOD_READ_AHEAD];
};

static ModFileReader *mod_reader_of(MREADER *reader) {
    return (ModFileReader *)reader;
}

// Where `position` lies in the buffer: at or past buffer_length when it is
// outside (a position before the buffer wraps to a large offset).
static uint32_t mod_buffer_offset(const ModFileReader *r) {
    return r->position - r->buffer_start;
}

// Makes the buffer hold the byte at `position` unless it lies past the end.
static bool mod_buffer_at(ModFileReader *r) {
    if (mod_buffer_offset(r) < r->buffer_length) return true;
    if (r->position >= r->size) return false;
    r->buffer_length = 0;
    if (sceIoLseek(r->file, (SceOff)r->position, PSP_SEEK_SET) != (SceOff)r->position) {
        r->failed = true;
        return false;
    }
    int got = sceIoRead(r->file, r->buffer, MOD_READ_AHEAD);
    if (got < 0) r->failed = true;
    if (got <= 0) return false;
    r->buffer_start = r->position;
    r->buffer_length = (uint32_t)got;
    return true;
}

// The library asks for whole items: all of `size` bytes or a failure.
static BOOL mod_reader_read(MREADER *reader, void *out, size_t size) {
    ModFileReader *r = mod_reader_of(reader);
    unsigned char *to = (unsigned char *)out;
    while (size > 0) {
        if (!mod_buffer_at(r)) {
            // Some loaders look at what a failed read left; it is zeros.
            memset(to, 0, size);
            r->past_end = true;
            return 0;
        }
        uint32_t offset = mod_buffer_offset(r);
        size_t available = r->buffer_length - offset;
        size_t taken = size < available ? size : available;
        memcpy(to, r->buffer + offset, taken);
        to += taken;
        size -= taken;
        r->position += (uint32_t)taken;
    }
    return 1;
}

static int mod_reader_get(MREADER *reader) {
    ModFileReader *r = mod_reader_of(reader);
    uint32_t offset = mod_buffer_offset(r);
    if (offset >= r->buffer_length) {
        if (!mod_buffer_at(r)) {
            r->past_end = true;
            return EOF;
        }
        offset = mod_buffer_offset(r);
    }
    r->position++;
    return r->buffer[offset];
}

// Absolute positions count from the library's base (the start of a module
// inside a container); a seek clears the end flag, as the C library's does.
static int mod_reader_seek(MREADER *reader, long offset, int whence) {
    ModFileReader *r = mod_reader_of(reader);
    SceOff target;
    if (whence == SEEK_SET)
        target = (SceOff)reader->iobase + offset;
    else if (whence == SEEK_CUR)
        target = (SceOff)r->position + offset;
    else if (whence == SEEK_END)
        target = (SceOff)r->size + offset;
    else
        return -1;
    if (target < 0 || target > mod_max_file_size) return -1;
    r->position = (uint32_t)target;
    r->past_end = false;
    return 0;
}

static long mod_reader_tell(MREADER *reader) {
    return (long)mod_reader_of(reader)->position - reader->iobase;
}

// True only once a read has met the end: a loader that reads its last part
// exactly up to the end of the file has not run past it.
static BOOL mod_reader_eof(MREADER *reader) {
    return mod_reader_of(reader)->past_end ? 1 : 0;
}

MODULE *mod_read_module(const char *path, int max_voices) {
    SceUID file = sceIoOpen(path, PSP_O_RDONLY, 0);
    if (file < 0) {
        mod_report_error(MMERR_OPENING_FILE);
        return nullptr;
    }
    SceOff size = sceIoLseek(file, 0, PSP_SEEK_END);
    if (size <= 0 || size > mod_max_file_size) {
        sceIoClose(file);
        mod_report_error(size == 0 ? MMERR_NOT_A_MODULE : MMERR_OPENING_FILE);
        return nullptr;
    }
    ModFileReader *r = (ModFileReader *)calloc(1, sizeof(ModFileReader));
    if (r == nullptr) {
        sceIoClose(file);
        mod_report_error(MMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    r->reader.Seek = mod_reader_seek;
    r->reader.Tell = mod_reader_tell;
    r->reader.Read = mod_reader_read;
    r->reader.Get = mod_reader_get;
    r->reader.Eof = mod_reader_eof;
    r->file = file;
    r->size = (uint32_t)size;
    int reports = mod_error_reports();
    // A file the medium fails to deliver is refused as unreadable, whatever
    // the loader made of the bytes it did not get.
    mod_hold_reports();
    // Not curious: hidden data after the song is ignored.
    MODULE *module = Player_LoadGeneric(&r->reader, max_voices, 0);
    bool failed = r->failed;
    sceIoClose(file);
    free(r);
    mod_release_reports(!failed);
    if (failed) {
        if (module != nullptr) Player_Free(module);
        mod_report_error(MMERR_OPENING_FILE);
        return nullptr;
    }
    // Every refusal is explained, even by a loader that returns without a report.
    if (module == nullptr && mod_error_reports() == reports)
        mod_report_error(MikMod_errno != 0 ? MikMod_errno : MMERR_NOT_A_MODULE);
    return module;
}
