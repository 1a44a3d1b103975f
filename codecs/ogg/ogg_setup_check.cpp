// Codebook check of each link's setup header; see ogg_setup_check.h. The
// layout read here is the Vorbis I setup header's codebook list: a count,
// then per book a sync pattern, dimensions, entries, the code lengths
// (ordered, sparse or plain) and an optional lookup table that is skipped.
#include "codecs/ogg/ogg_setup_check.h"

#include <ogg/ogg.h>
#include <string.h>

#include "sce/io.h"

#define OGG_BOOK_SYNC 0x564342u
#define OGG_SETUP_PACKET_TYPE 5
#define OGG_READ_CHUNK 4096

namespace {

// Vorbis packs fields from the least significant bit of each byte up.
struct OggBitReader {
    const uint8_t *data;
    size_t size;
    uint64_t bit;
    bool ended;  // a read went past the packet; every later read gives 0
};

uint32_t ogg_read_bits(OggBitReader *reader, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; i++) {
        uint64_t byte = reader->bit >> 3;
        if (byte >= reader->size) {
            reader->ended = true;
            return 0;
        }
        value |= uint32_t((reader->data[byte] >> (reader->bit & 7)) & 1) << i;
        reader->bit++;
    }
    return value;
}

void ogg_skip_bits(OggBitReader *reader, uint64_t count) {
    if (count > reader->size * 8 - reader->bit) {
        reader->ended = true;
        return;
    }
    reader->bit += count;
}

int ogg_ilog(uint32_t value) {
    int bits = 0;
    for (; value != 0; value >>= 1) bits++;
    return bits;
}

// The largest value whose dim-th power does not exceed entries.
uint64_t ogg_lookup1_values(uint32_t entries, uint32_t dim) {
    if (dim == 1) return entries;
    uint64_t values = 1;
    for (;;) {
        uint64_t power = 1, next = values + 1;
        for (uint32_t d = 0; d < dim && power <= entries; d++) power *= next;
        if (power > entries) return values;
        values = next;
    }
}

enum OggBookVerdict { OGG_BOOK_SOUND, OGG_BOOK_UNSOUND, OGG_BOOK_UNREADABLE };

// Code lengths are summed as Kraft fractions of 2^32: a complete code sums
// to exactly 2^32.
OggBookVerdict ogg_check_book(OggBitReader *reader) {
    const uint64_t whole = uint64_t(1) << 32;
    if (ogg_read_bits(reader, 24) != OGG_BOOK_SYNC) return OGG_BOOK_UNREADABLE;
    uint32_t dim = ogg_read_bits(reader, 16);
    uint32_t entries = ogg_read_bits(reader, 24);
    uint64_t kraft = 0, used = 0;
    if (ogg_read_bits(reader, 1)) {  // ordered: runs of equal lengths, growing
        uint32_t length = ogg_read_bits(reader, 5) + 1;
        for (uint32_t i = 0; i < entries && !reader->ended; length++) {
            uint32_t run = ogg_read_bits(reader, ogg_ilog(entries - i));
            if (length > 32 || run > entries - i) return OGG_BOOK_UNREADABLE;
            kraft += uint64_t(run) << (32 - length);
            used += run;
            i += run;
        }
    } else {
        bool sparse = ogg_read_bits(reader, 1) != 0;
        for (uint32_t i = 0; i < entries && !reader->ended; i++) {
            if (sparse && !ogg_read_bits(reader, 1)) continue;  // entry unused
            uint32_t length = ogg_read_bits(reader, 5) + 1;
            kraft += uint64_t(1) << (32 - length);
            used++;
        }
    }
    uint32_t lookup = ogg_read_bits(reader, 4);
    if (lookup == 1 || lookup == 2) {
        ogg_skip_bits(reader, 64);  // minimum and delta
        uint32_t value_bits = ogg_read_bits(reader, 4) + 1;
        ogg_skip_bits(reader, 1);
        // No encoder writes a book of no dimensions, and Tremor divides by it.
        if (dim == 0) return OGG_BOOK_UNSOUND;
        uint64_t values = lookup == 1 ? ogg_lookup1_values(entries, dim) : uint64_t(entries) * dim;
        ogg_skip_bits(reader, values * value_bits);
    } else if (lookup != 0) {
        return OGG_BOOK_UNREADABLE;
    }
    if (reader->ended) return OGG_BOOK_UNREADABLE;
    if (dim == 0) return OGG_BOOK_UNSOUND;
    if (used > 1 && kraft != whole) return OGG_BOOK_UNSOUND;
    if (used > OGG_BOOK_MOST_USED_ENTRIES) return OGG_BOOK_UNSOUND;
    return OGG_BOOK_SOUND;
}

}  // namespace

bool ogg_setup_codebooks_sound(const uint8_t *packet, size_t size) {
    if (size < 7 || packet[0] != OGG_SETUP_PACKET_TYPE || memcmp(packet + 1, "vorbis", 6) != 0)
        return true;
    OggBitReader reader = {packet + 7, size - 7, 0, false};
    uint32_t books = ogg_read_bits(&reader, 8) + 1;
    for (uint32_t b = 0; b < books; b++) {
        OggBookVerdict verdict = ogg_check_book(&reader);
        if (verdict == OGG_BOOK_UNSOUND) return false;
        if (verdict == OGG_BOOK_UNREADABLE) return true;
    }
    return true;
}

// The setup is the third packet of the link's Vorbis stream; its pages lie
// between the link's start and the start of its audio.
static bool ogg_link_codebooks_sound(SceUID file, int64_t start, int64_t audio_start,
                                     uint32_t serial) {
    if (start < 0 || audio_start < start || sceIoLseek(file, start, PSP_SEEK_SET) != start)
        return true;
    ogg_sync_state sync;
    ogg_stream_state stream;
    ogg_sync_init(&sync);
    ogg_stream_init(&stream, (int)serial);
    bool sound = true, done = false;
    int packets = 0;
    for (int64_t position = start; position < audio_start && !done;) {
        int64_t left = audio_start - position;
        long wanted = left < OGG_READ_CHUNK ? (long)left : OGG_READ_CHUNK;
        char *buffer = ogg_sync_buffer(&sync, wanted);
        int got = buffer != nullptr ? sceIoRead(file, buffer, (SceSize)wanted) : -1;
        if (got <= 0) break;
        ogg_sync_wrote(&sync, got);
        position += got;
        ogg_page page;
        int found;
        // -1 reports bytes skipped before a page: the search goes on.
        while (!done && (found = ogg_sync_pageout(&sync, &page)) != 0) {
            if (found < 0 || (uint32_t)ogg_page_serialno(&page) != serial) continue;
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            while (!done && ogg_stream_packetout(&stream, &packet) == 1) {
                if (++packets < 3) continue;
                sound = ogg_setup_codebooks_sound(packet.packet, (size_t)packet.bytes);
                done = true;
            }
        }
    }
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return sound;
}

bool ogg_stream_codebooks_sound(const char *path, const OggVorbis_File *decoder) {
    if (decoder->offsets == nullptr || decoder->dataoffsets == nullptr ||
        decoder->serialnos == nullptr)
        return true;  // an unseekable source has no link table
    SceUID file = sceIoOpen(path, PSP_O_RDONLY, 0777);
    if (file < 0) return true;  // the decoder reads it; it will see what it sees
    bool sound = true;
    for (int link = 0; link < decoder->links && sound; link++)
        sound = ogg_link_codebooks_sound(file, decoder->offsets[link], decoder->dataoffsets[link],
                                         decoder->serialnos[link]);
    sceIoClose(file);
    return sound;
}
