// The header lines and the two-column sample list, printed over module
// records filled in by hand and read back from the screen.
#include <gtest/gtest.h>
#include <mikmod.h>

#include <string>
#include <vector>

#include "codecs/mod/mod_codec.h"
#include "platform/console.h"
#include "tests/platform/screen_reader.h"

namespace {

// A module record with `count` samples named n0, n1, ...
struct FilledModule {
    MODULE module{};
    std::vector<SAMPLE> samples;
    std::vector<std::string> names;
    explicit FilledModule(int count) : samples(count), names(count) {
        for (int i = 0; i < count; i++) {
            names[i] = "n" + std::to_string(i);
            samples[i] = SAMPLE{};
            samples[i].samplename = (CHAR *)names[i].c_str();
        }
        module.songname = (CHAR *)"song";
        module.modtype = (CHAR *)"type";
        module.comment = (CHAR *)"comment";
        module.numchn = 4;
        module.numsmp = (UWORD)count;
        module.samples = samples.data();
    }
};

struct Entry {
    int sample;
    int column;  // from x0
    int row;     // from y0
};

struct ListCase {
    int samples;
    std::vector<Entry> entries;
};

std::string entry_text(int sample) {
    char text[32];
    snprintf(text, sizeof text, "  %02d - n%d", sample, sample);
    return text;
}

// The screen rows the list should leave, built from the expected entries.
std::vector<std::string> expected_rows(const std::vector<Entry> &entries, int row_count) {
    std::vector<std::string> rows(row_count, std::string(CONSOLE_COLUMNS, ' '));
    for (const Entry &entry : entries)
        rows[entry.row].replace(entry.column, 9, entry_text(entry.sample));
    for (std::string &row : rows) row.erase(row.find_last_not_of(' ') + 1);
    return rows;
}

class ModInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_init();
        console_clear();
    }
};

TEST_F(ModInfoTest, SampleListFillsTwoColumnsFromTheRowBelowTheHeader) {
    const ListCase cases[] = {
        {1, {}},
        {2, {{1, 30, 1}}},
        {9,
         {{1, 0, 1},
          {2, 0, 2},
          {3, 0, 3},
          {4, 0, 4},
          {5, 30, 1},
          {6, 30, 2},
          {7, 30, 3},
          {8, 30, 4}}},
        {10,
         {{1, 0, 1},
          {2, 0, 2},
          {3, 0, 3},
          {4, 0, 4},
          {5, 30, 1},
          {6, 30, 2},
          {7, 30, 3},
          {8, 30, 4},
          {9, 30, 5}}},
    };
    for (const ListCase &list : cases) {
        SCOPED_TRACE(std::to_string(list.samples) + " samples");
        console_clear();
        console_set_xy(0, 2);
        FilledModule filled(list.samples);
        mod_print_info(&filled.module);
        const int y0 = 8;  // "\n" and five header lines below row 2
        EXPECT_EQ(screen_row_trimmed(y0 - 1), "Channels    : 4");
        std::vector<std::string> rows = expected_rows(list.entries, 7);
        for (int r = 0; r < 7; r++)
            EXPECT_EQ(screen_row_trimmed(y0 + r), rows[r]) << "row y0+" << r;
    }
}

TEST_F(ModInfoTest, EntriesBelowTheLastRowOverprintTheLastRowUsed) {
    // Twelve samples from y0 = 30: entries 1 to 3 reach rows 31 to 33, 4 and 5
    // would lie below the screen; entries 6 to 8 do, 9 to 11 would not. The
    // console takes only their column, so they print over the row where the
    // previous entry stood.
    console_set_xy(0, 24);
    FilledModule filled(12);
    mod_print_info(&filled.module);
    EXPECT_EQ(screen_row_trimmed(29), "Channels    : 4");
    std::vector<std::string> rows =
        expected_rows({{1, 0, 0}, {6, 30, 0}, {2, 0, 1}, {7, 30, 1}, {5, 0, 2}}, 3);
    EXPECT_EQ(screen_row_trimmed(31), rows[0]);
    EXPECT_EQ(screen_row_trimmed(32), rows[1]);
    EXPECT_EQ(screen_row(33).substr(0, 30), rows[2] + std::string(30 - rows[2].size(), ' '));
    EXPECT_EQ(screen_row(33).substr(30, 10), "  11 - n11");
    EXPECT_EQ(screen_row_trimmed(0), "") << "no entry wraps to the top of the screen";
}

TEST_F(ModInfoTest, AbsentTextsPrintAsEmptyTexts) {
    FilledModule filled(2);
    filled.module.songname = nullptr;
    filled.module.comment = nullptr;
    filled.module.modtype = nullptr;
    filled.module.samples[1].samplename = nullptr;
    mod_print_info(&filled.module);
    EXPECT_EQ(screen_row_trimmed(1), "Song Name   :");
    EXPECT_EQ(screen_row_trimmed(2), "Composer    :");
    EXPECT_EQ(screen_row_trimmed(3), "Comment     :");
    EXPECT_EQ(screen_row_trimmed(4), "Module Type :");
    EXPECT_EQ(screen_row_trimmed(7), std::string(30, ' ') + "  01 -");
}

}  // namespace
