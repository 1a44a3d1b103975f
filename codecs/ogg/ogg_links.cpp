#include "codecs/ogg/ogg_links.h"

#include <ogg/ogg.h>

#include "sce/io.h"

#define OGG_LINKS_READ_CHUNK 4096
// The last page is looked for in a tail of the file that doubles from the
// first size until a whole page lies inside; the last size holds two of the
// longest pages.
#define OGG_LINKS_FIRST_TAIL 4096u
#define OGG_LINKS_LAST_TAIL (2 * 65307u)
// The first link's streams remembered for the quick answer; a link of more
// streams is counted the long way.
#define OGG_LINKS_FIRST_SERIALS 16

namespace {

// Pages of the file from `from` to `end`, checksums checked, through libogg.
struct OggPageWalk {
    int handle;
    uint32_t position;
    uint32_t end;
    ogg_sync_state sync;
};

void ogg_walk_start(OggPageWalk *walk, int handle, uint32_t from, uint32_t end) {
    walk->handle = handle;
    walk->position = from;
    walk->end = end;
    ogg_sync_init(&walk->sync);
    sceIoLseek32(handle, (int)from, PSP_SEEK_SET);
}

// The next intact page; false at the end of the bytes or a failed read.
bool ogg_walk_next(OggPageWalk *walk, ogg_page *page) {
    for (;;) {
        int found = ogg_sync_pageout(&walk->sync, page);
        if (found > 0) return true;
        if (found < 0) continue;  // bytes skipped before a page
        if (walk->position >= walk->end) return false;
        uint32_t left = walk->end - walk->position;
        long wanted = left < OGG_LINKS_READ_CHUNK ? (long)left : OGG_LINKS_READ_CHUNK;
        char *buffer = ogg_sync_buffer(&walk->sync, wanted);
        if (buffer == nullptr) return false;
        int got = sceIoRead(walk->handle, buffer, (SceSize)wanted);
        if (got <= 0) return false;
        ogg_sync_wrote(&walk->sync, got);
        walk->position += (uint32_t)got;
    }
}

void ogg_walk_finish(OggPageWalk *walk) {
    ogg_sync_clear(&walk->sync);
}

// The serial numbers of the first pages at the start of the file (the first
// link's streams); 0 when the file does not start with one, and more than
// OGG_LINKS_FIRST_SERIALS when the link has more streams than are kept.
uint32_t ogg_first_serials(int handle, uint32_t end, uint32_t *serials) {
    OggPageWalk walk;
    ogg_walk_start(&walk, handle, 0, end);
    uint32_t count = 0;
    ogg_page page;
    while (ogg_walk_next(&walk, &page) && ogg_page_bos(&page)) {
        if (count < OGG_LINKS_FIRST_SERIALS) serials[count] = (uint32_t)ogg_page_serialno(&page);
        count++;
        if (count > OGG_LINKS_FIRST_SERIALS) break;
    }
    ogg_walk_finish(&walk);
    return count;
}

// The serial number of the last intact page before `end`; false when none is
// found in the file's tail.
bool ogg_last_serial(int handle, uint32_t end, uint32_t *serial) {
    bool found = false;
    for (uint32_t tail = OGG_LINKS_FIRST_TAIL; !found; tail *= 2) {
        if (tail > OGG_LINKS_LAST_TAIL) tail = OGG_LINKS_LAST_TAIL;
        OggPageWalk walk;
        ogg_walk_start(&walk, handle, end > tail ? end - tail : 0, end);
        ogg_page page;
        while (ogg_walk_next(&walk, &page)) {
            *serial = (uint32_t)ogg_page_serialno(&page);
            found = true;
        }
        ogg_walk_finish(&walk);
        if (tail >= end || tail == OGG_LINKS_LAST_TAIL) break;
    }
    return found;
}

// Every run of first pages from start to end, up to most + 1.
uint32_t ogg_count_runs(int handle, uint32_t end, uint32_t most) {
    OggPageWalk walk;
    ogg_walk_start(&walk, handle, 0, end);
    uint32_t runs = 0;
    bool in_run = false;
    ogg_page page;
    while (runs <= most && ogg_walk_next(&walk, &page)) {
        bool first = ogg_page_bos(&page) != 0;
        if (first && !in_run) runs++;
        in_run = first;
    }
    ogg_walk_finish(&walk);
    return runs;
}

}  // namespace

uint32_t ogg_count_links(int handle, uint32_t end, uint32_t most) {
    uint32_t serials[OGG_LINKS_FIRST_SERIALS];
    uint32_t first = ogg_first_serials(handle, end, serials);
    uint32_t links = 1;
    if (first > 0) {
        // Tremor searches for further links only when the last page is not
        // one of the first link's.
        uint32_t last = 0;
        bool quick = first <= OGG_LINKS_FIRST_SERIALS && ogg_last_serial(handle, end, &last);
        bool single = false;
        for (uint32_t i = 0; quick && i < first; i++) single = single || serials[i] == last;
        if (!single) links = ogg_count_runs(handle, end, most);
        if (links == 0) links = 1;
    }
    sceIoLseek32(handle, 0, PSP_SEEK_SET);
    return links;
}
