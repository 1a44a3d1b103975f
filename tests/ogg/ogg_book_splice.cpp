/*
 * Copies an Ogg Vorbis file packet by packet, replacing the third packet, the setup header, with
 * one that holds an extra codebook. ogg_write_with_extra_book splits the input's pages into
 * packets through libogg and packs them into new pages under the same serial number. For the setup
 * it calls add_book, which must walk the old books with skip_book to find their end, because books
 * carry no length. What follows the new book may move by a part of a byte, so it is copied bit by
 * bit.
 */
#include "ogg_book_splice.h"

#include <ogg/ogg.h>
#include <stdio.h>
#include <string.h>

#include <vector>

namespace {

// Vorbis header fields, least significant bit first.
struct BitReader {
    const std::vector<uint8_t> &bytes;
    size_t bit = 0;
    bool ended = false;
    uint32_t read(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; i++, bit++) {
            if (bit / 8 >= bytes.size()) {
                // Past the end, read returns the bits it has and ended stays set, so a caller can
                // read on and check once.
                ended = true;
                return value;
            }
            value |= uint32_t((bytes[bit / 8] >> (bit % 8)) & 1) << i;
        }
        return value;
    }
    void skip(uint64_t count) {
        bit += count;
        if (bit / 8 > bytes.size()) ended = true;
    }
};

struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bit = 0;
    void put(uint32_t value, int count) {
        for (int i = 0; i < count; i++, bit++) {
            if (bit % 8 == 0) bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << (bit % 8));
        }
    }
};

// The number of bits value needs: 0 for 0, 3 for both 4 and 5.
int ilog(uint32_t value) {
    int bits = 0;
    for (; value != 0; value >>= 1) bits++;
    return bits;
}

// The largest number whose power dim does not exceed entries, found by counting up: 100 entries in
// 2 dimensions give 10, since 11 * 11 = 121 is too many. The inner loop stops once power passes
// entries, which keeps the product within 64 bits.
uint64_t lookup1_values(uint32_t entries, uint32_t dim) {
    uint64_t values = 0;
    for (;;) {
        uint64_t power = 1;
        for (uint32_t d = 0; d < dim && power <= entries; d++) power *= values + 1;
        if (power > entries) return values;
        values++;
    }
}

// Moves past one codebook; false when it cannot be read.
bool skip_book(BitReader &in) {
    if (in.read(24) != 0x564342) return false;
    uint32_t dim = in.read(16), entries = in.read(24);
    if (in.read(1)) {
        in.read(5);
        // Ordered lengths come as runs, each count as wide as the entries left need. A run of zero
        // still uses up bits, so ended stops the loop on bad data.
        for (uint32_t i = 0; i < entries && !in.ended;) {
            i += in.read(ilog(entries - i));
        }
    } else {
        bool sparse = in.read(1) != 0;
        for (uint32_t i = 0; i < entries && !in.ended; i++)
            if (!sparse || in.read(1)) in.read(5);
    }
    uint32_t lookup = in.read(4);
    if (lookup == 1 || lookup == 2) {
        in.skip(64);
        uint32_t value_bits = in.read(4) + 1;
        in.skip(1);
        uint64_t values = lookup == 1 ? lookup1_values(entries, dim) : uint64_t(entries) * dim;
        in.skip(values * value_bits);
    }
    return !in.ended;
}

// The setup packet with the book added after its last one.
bool add_book(const std::vector<uint8_t> &setup, uint32_t entries, std::vector<uint8_t> *out) {
    if (setup.size() < 8 || setup[0] != 5 || memcmp(&setup[1], "vorbis", 6) != 0) return false;
    BitReader in{setup, 7 * 8};
    uint32_t books = in.read(8) + 1;
    size_t books_start = in.bit;
    for (uint32_t b = 0; b < books; b++)
        if (!skip_book(in)) return false;
    size_t books_end = in.bit;
    BitWriter w;
    for (int i = 0; i < 7; i++) w.put(setup[i], 8);
    w.put(books, 8);  // one more than before
    BitReader copy{setup, books_start};
    while (copy.bit < books_end) w.put(copy.read(1), 1);
    // A complete code: `shorter` entries of length k and the rest of k + 1.
    int k = ilog(entries) - 1;
    // Makes the code's shares add up to 1: for 5 entries k is 2 and shorter is 3, and 3/4 + 2/8 =
    // 1. For a power of two shorter equals entries, and there is no second run.
    uint32_t shorter = (uint32_t(2) << k) - entries;
    w.put(0x564342, 24);
    w.put(1, 16);
    w.put(entries, 24);
    w.put(1, 1);  // ordered: runs of growing lengths
    // Lengths are stored less one; the caller refuses fewer than 2 entries, so k is at least 1.
    w.put(uint32_t(k - 1), 5);
    w.put(shorter, ilog(entries));
    if (shorter < entries) w.put(entries - shorter, ilog(entries - shorter));
    w.put(0, 4);  // no lookup table
    while (copy.bit < setup.size() * 8) w.put(copy.read(1), 1);
    *out = w.bytes;
    return true;
}

bool write_pages(FILE *file, ogg_stream_state *stream, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(stream, &page) : ogg_stream_pageout(stream, &page)) {
        if (fwrite(page.header, 1, page.header_len, file) != (size_t)page.header_len ||
            fwrite(page.body, 1, page.body_len, file) != (size_t)page.body_len)
            return false;
    }
    return true;
}

}  // namespace

bool ogg_write_with_extra_book(const std::string &from, const std::string &to, uint32_t entries) {
    FILE *in = fopen(from.c_str(), "rb");
    if (in == nullptr || entries < 2) {
        if (in != nullptr) fclose(in);
        return false;
    }
    FILE *out = fopen(to.c_str(), "wb");
    if (out == nullptr) {
        fclose(in);
        return false;
    }
    ogg_sync_state sync;
    ogg_stream_state read_stream, write_stream;
    ogg_sync_init(&sync);
    bool started = false, ok = true;
    int packets = 0;
    ogg_page page;
    ogg_packet packet;
    for (;;) {
        int got = ogg_sync_pageout(&sync, &page);
        if (got == 0) {
            char *buffer = ogg_sync_buffer(&sync, 4096);
            size_t read = fread(buffer, 1, 4096, in);
            if (read == 0) break;
            ogg_sync_wrote(&sync, (long)read);
            continue;
        }
        // Bytes were skipped to find a page again; the next call goes on from there.
        if (got < 0) continue;
        if (!started) {
            ogg_stream_init(&read_stream, ogg_page_serialno(&page));
            ogg_stream_init(&write_stream, ogg_page_serialno(&page));
            started = true;
        }
        ogg_stream_pagein(&read_stream, &page);
        while (ok && ogg_stream_packetout(&read_stream, &packet) == 1) {
            std::vector<uint8_t> changed;
            if (packets == 2) {
                ok = add_book(std::vector<uint8_t>(packet.packet, packet.packet + packet.bytes),
                              entries, &changed);
                packet.packet = changed.data();
                packet.bytes = (long)changed.size();
            }
            // libogg copies the packet's bytes here, so changed has to live only until this call.
            ogg_stream_packetin(&write_stream, &packet);
            packets++;
            // Headers end their pages as the encoder's do; audio pages end
            // where the original ones did, so every granule stays right.
            if (packets == 1 || packets == 3 || packet.granulepos != -1 || packet.e_o_s)
                ok = ok && write_pages(out, &write_stream, true);
        }
    }
    // A usable result needs the three headers and at least one audio packet.
    ok = ok && started && packets > 3 && write_pages(out, &write_stream, true);
    // The stream states hold nothing to clear until a first page has set them up.
    if (started) {
        ogg_stream_clear(&read_stream);
        ogg_stream_clear(&write_stream);
    }
    ogg_sync_clear(&sync);
    fclose(in);
    // fclose stands first so that out is closed after a failure too; its result also shows
    // buffered writes that fail late.
    return fclose(out) == 0 && ok;
}
