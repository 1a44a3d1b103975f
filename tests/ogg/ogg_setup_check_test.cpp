// The codebook check that keeps setups Tremor would crash on from loading.
#include "codecs/ogg/ogg_setup_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Packs fields least significant bit first, as Vorbis headers do.
struct SetupWriter {
    std::vector<uint8_t> bytes{5, 'v', 'o', 'r', 'b', 'i', 's'};
    int bit = 8;
    void put(uint32_t value, int count) {
        for (int i = 0; i < count; i++, bit++) {
            if (bit == 8) {
                bytes.push_back(0);
                bit = 0;
            }
            bytes.back() |= uint8_t(((value >> i) & 1) << bit);
        }
    }
};

struct Book {
    int dim;
    std::vector<int> lengths;  // 0 = unused (written sparse)
    bool ordered;
};

std::vector<uint8_t> setup_with(const std::vector<Book> &books) {
    SetupWriter w;
    w.put(uint32_t(books.size() - 1), 8);
    for (const Book &book : books) {
        w.put(0x564342, 24);
        w.put(book.dim, 16);
        w.put(uint32_t(book.lengths.size()), 24);
        w.put(book.ordered, 1);
        if (book.ordered) {
            // Runs of the one length given by the first entry, as one run.
            w.put(book.lengths[0] - 1, 5);
            uint32_t entries = uint32_t(book.lengths.size()), bits = 0;
            for (uint32_t v = entries; v != 0; v >>= 1) bits++;
            w.put(entries, bits);
        } else {
            bool sparse = false;
            for (int length : book.lengths) sparse |= length == 0;
            w.put(sparse, 1);
            for (int length : book.lengths) {
                if (sparse) w.put(length != 0, 1);
                if (length != 0) w.put(length - 1, 5);
            }
        }
        w.put(0, 4);  // no lookup table
    }
    w.put(0, 6);  // what follows the books is not looked at
    return w.bytes;
}

TEST(OggSetupCheck, RefusesCodebooksWhoseLengthsAreNoCompleteCode) {
    struct Case {
        const char *what;
        std::vector<Book> books;
        bool sound;
    } cases[] = {
        {"complete code", {{1, {1, 2, 3, 3}, false}}, true},
        {"ordered complete code", {{2, {2, 2, 2, 2}, true}}, true},
        {"one used entry of a sparse book", {{1, {0, 3, 0, 0}, false}}, true},
        {"overfull code", {{1, {1, 1, 2}, false}}, false},
        {"underfull code", {{1, {1, 2}, false}}, false},
        {"ordered overfull code", {{1, {1, 1, 1}, true}}, false},
        {"no dimensions", {{0, {1, 1}, false}}, false},
        {"bad book after a good one", {{1, {1, 1}, false}, {4, {2, 2, 2}, false}}, false},
        // The stack holds the decoding table of 4096 used entries, not 8192.
        {"4096 entries",
         {{1, std::vector<int>(4096, 12), true}},
         OGG_BOOK_MOST_USED_ENTRIES >= 4096},
        {"8192 entries",
         {{1, std::vector<int>(8192, 13), true}},
         OGG_BOOK_MOST_USED_ENTRIES >= 8192},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> packet = setup_with(c.books);
        EXPECT_EQ(ogg_setup_codebooks_sound(packet.data(), packet.size()), c.sound) << c.what;
    }
}

TEST(OggSetupCheck, LeavesWhatItCannotReadToTheDecoder) {
    std::vector<uint8_t> packet = setup_with({{1, {1, 1, 2}, false}});
    EXPECT_TRUE(ogg_setup_codebooks_sound(packet.data(), 12)) << "cut inside the book";
    packet[8] ^= 0xFF;  // the sync pattern
    EXPECT_TRUE(ogg_setup_codebooks_sound(packet.data(), packet.size())) << "no sync";
    std::vector<uint8_t> comment = {3, 'v', 'o', 'r', 'b', 'i', 's', 0};
    EXPECT_TRUE(ogg_setup_codebooks_sound(comment.data(), comment.size())) << "not a setup";
}

}  // namespace
