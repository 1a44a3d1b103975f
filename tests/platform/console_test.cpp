/*
 * Checks the text console by what it leaves behind: glyph cells read back from the frame buffer,
 * the cursor position, and the text that reaches a print tap. The test that expects an undrawn
 * screen needs a console not yet initialised, so it stands ahead of those that call console_init.
 * Tests with a tap empty one shared string, install the tap, print, and then compare the string.
 * The last two use several threads to check who holds the console lock after a fault and during a
 * nested sequence.
 */
#include "platform/console.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "host/services/host_thread.h"
#include "sce/thread.h"
#include "tests/platform/screen_reader.h"

namespace {

// The buffer holds 32-bit pixels, 512 to a row, so (400, 24) is word 24 * 512 + 400 = 12688.
// Coordinates are not checked.
uint32_t pixel_at(int x, int y) {
    return static_cast<const uint32_t *>(sceGeEdramGetAddr())[y * 512 + x];
}

// Has no lock of its own, so in the threaded tests the calls of tap must not overlap.
std::string tapped;
void tap(const char *text, size_t length, int, int) {
    tapped.append(text, length);
}

TEST(ConsoleFont, PrintableGlyphsDifferInTheirVisibleColumns) {
    // The screen readers tell characters apart by the 7 columns a cell shows.
    std::set<std::string> shapes;
    for (int c = 32; c < 127; c++) {
        std::string shape;
        // The mask drops the eighth column, which screen_cell does not read either; the eight
        // masked bytes together form the key in the set.
        for (int y = 0; y < 8; y++) shape += (char)(console_glyph((unsigned char)c)[y] & 0xFE);
        EXPECT_TRUE(shapes.insert(shape).second) << "glyph of '" << (char)c << "' is ambiguous";
    }
}

TEST(Console, DrawsNothingBeforeInit) {
    console_printf("hello");
    console_clear();
    console_set_xy(5, 5);
    EXPECT_EQ(console_get_x(), 0);
    EXPECT_EQ(console_get_y(), 0);
    // Covers the full 512-pixel pitch, not just the columns that text reaches. ASSERT stops at the
    // first drawn pixel instead of reporting thousands.
    for (int i = 0; i < 512 * 272; i++)
        ASSERT_EQ(static_cast<const uint32_t *>(sceGeEdramGetAddr())[i], 0u);
}

TEST(Console, FullRowThenNewlineLeavesAnEmptyRow) {
    console_init();
    // The 68th character already moves the cursor to row 1, so the newline takes it on to row 2.
    console_printf("%s\n", std::string(68, 'a').c_str());
    console_printf("next");
    EXPECT_EQ(screen_row(0), std::string(68, 'a'));
    EXPECT_EQ(screen_row_trimmed(1), "");
    EXPECT_EQ(screen_row_trimmed(2), "next");
}

TEST(Console, SetXYTakesEachCoordinateOnlyInsideTheGrid) {
    console_init();
    console_set_xy(3, 4);
    // Columns run 0 to 67 and rows 0 to 33: 58 is taken, while 40 is refused and leaves y at 4.
    console_set_xy(58, 40);
    EXPECT_EQ(console_get_x(), 58);
    EXPECT_EQ(console_get_y(), 4);
    console_set_xy(-1, 33);
    EXPECT_EQ(console_get_x(), 58);
    EXPECT_EQ(console_get_y(), 33);
    // Both values are one past the last valid one, so neither coordinate moves.
    console_set_xy(68, 34);
    EXPECT_EQ(console_get_x(), 58);
    EXPECT_EQ(console_get_y(), 33);
}

TEST(Console, TabIsFiveSpacesAndLongLinesWrap) {
    console_init();
    // The tab adds five spaces wherever it stands, with no tab stops: a is in column 0, b in
    // column 6, and the cursor ends at 7.
    console_printf("a\tb");
    EXPECT_EQ(screen_row_trimmed(0), "a     b");
    EXPECT_EQ(console_get_x(), 7);
    console_set_xy(65, 3);
    console_printf("wxyz");
    EXPECT_EQ(screen_row(3).substr(65), "wxy");
    EXPECT_EQ(screen_row_trimmed(4), "z");
}

TEST(Console, NewlineAfterTheLastRowClearsRowZero) {
    console_init();
    console_printf("top");
    console_set_xy(0, 33);
    // Nothing scrolls: the newline on row 33 sends the cursor to row 0, and "bottom" stays where
    // it was.
    console_printf("bottom\nagain");
    EXPECT_EQ(screen_row_trimmed(33), "bottom");
    EXPECT_EQ(screen_row_trimmed(0), "again");
    EXPECT_EQ(console_get_y(), 0);
}

TEST(Console, ColoursApplyToLaterDrawingAndClearing) {
    console_init();
    console_set_back_colour(0x00FF0000);
    console_set_text_colour(0xFF00FF00);
    console_set_xy(0, 2);
    // The newline moves from row 2 to row 3 and clears only the row it enters, so row 2 keeps the
    // colour it had from console_init.
    console_printf("\n_");
    // Row 3 was cleared in blue; the underscore's bottom line is green.
    EXPECT_EQ(pixel_at(400, 3 * 8), 0x00FF0000u);
    EXPECT_EQ(pixel_at(400, 2 * 8), 0u);
    bool green = false;
    // The underscore is in column 0, pixels 0 to 6, so x = 2 falls inside it; scanning all eight
    // lines avoids relying on which one the glyph uses.
    for (int y = 24; y < 32; y++) green |= pixel_at(2, y) == 0xFF00FF00u;
    EXPECT_TRUE(green);
}

TEST(Console, OutputIsCutToTheFormattingBuffer) {
    console_init();
    tapped.clear();
    console_set_print_tap(tap);
    // Must stay longer than the formatting buffer, or nothing would be cut. One byte of that
    // buffer goes to the terminator, hence the size minus 1 below.
    std::string huge(5000, 'x');
    console_printf("%s", huge.c_str());
    console_set_print_tap(nullptr);
    EXPECT_EQ(tapped.size(), (size_t)CONSOLE_FORMAT_BUFFER_SIZE - 1);
}

TEST(CrashDump, PrintsNamesLabelsAndRegisters) {
    console_init();
    tapped.clear();
    console_set_print_tap(tap);
    PspExceptionFrame frame;
    memset(&frame, 0, sizeof frame);
    // Each register holds its own index plus 0x100, so a swapped label or value shows in the dump.
    for (int i = 0; i < 32; i++) frame.r[i] = 0x100u + (unsigned)i;
    // The exception code sits above the two lowest bits of cause: code 7 is stored as 0x1C, the
    // value the dump prints.
    frame.cause = 7u << 2;
    frame.epc = 0x08804ABC;
    frame.status = 0x20000013;
    frame.badvaddr = 0xDEADBEEF;
    console_dump_exception(&frame);
    frame.cause = 30u << 2;
    console_dump_exception(&frame);
    frame.cause = 13u << 2;
    console_dump_exception(&frame);
    console_set_print_tap(nullptr);

    std::string expected =
        "Exception - Bus error (data)\n"
        "EPC       - 08804ABC\n"
        "Cause     - 0000001C\n"
        "Status    - 20000013\n"
        "BadVAddr  - DEADBEEF\n"
        "zr:00000100 at:00000101 v0:00000102 v1:00000103\n"
        "a0:00000104 a1:00000105 a2:00000106 a3:00000107\n"
        "t0:00000108 t1:00000109 t2:0000010A t3:0000010B\n"
        "t4:0000010C t5:0000010D t6:0000010E t7:0000010F\n"
        "t8:00000110 t9:00000111 s0:00000112 s1:00000113\n"
        "s2:00000114 s3:00000115 s4:00000116 s5:00000117\n"
        "s6:00000118 s7:00000119 k0:0000011A k1:0000011B\n"
        "gp:0000011C sp:0000011D fp:0000011E ra:0000011F\n";
    ASSERT_GE(tapped.size(), expected.size());
    // Three dumps are in the string; only the first is compared in full, the others are searched
    // for their name lines.
    EXPECT_EQ(tapped.substr(0, expected.size()), expected);
    EXPECT_NE(tapped.find("Exception - (null)\n"), std::string::npos);
    EXPECT_NE(tapped.find("Exception - Unknown 14\n"), std::string::npos);
}

// Faults on purpose, out of the sanitizers' view, so the fault reaches the
// crash trap as it would on the console.
int *volatile nowhere = nullptr;
// The pointer itself is volatile, so the compiler cannot assume it is null and drop the store;
// noinline keeps the store inside the function the attribute covers.
__attribute__((noinline, no_sanitize("address", "undefined"))) void fault_now() {
    *nowhere = 1;
}

void print_crash_note(PspExceptionFrame *) {
    console_printf("crashed\n");
}

// Faults in the middle of a cursor-and-print sequence, two lock levels deep.
int fault_while_locked(SceSize, void *) {
    // Neither level is unlocked in this function, so both must be given back when the trap ends
    // the thread.
    console_lock();
    console_lock();
    console_set_xy(0, 3);
    fault_now();
    return 0;
}

// Gives up after 3000 sleeps of at least 1 ms, so a deadlock fails the test instead of hanging it.
// The last load catches a flag set during the final sleep.
bool wait_until(const std::atomic<bool> &done) {
    for (int i = 0; i < 3000 && !done.load(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done.load();
}

// The thread the trap ends must not take the console lock with it: the
// other threads go on printing after the crash screen.
TEST(CrashDump, AThreadFaultingWhileItHoldsTheConsoleLockDoesNotKeepIt) {
    console_init();
    tapped.clear();
    console_set_print_tap(tap);
    console_install_crash_handler(print_crash_note);
    SceUID thread = sceKernelCreateThread("faulter", fault_while_locked, 30, 0x10000, 0, nullptr);
    ASSERT_GE(thread, 0);
    ASSERT_EQ(sceKernelStartThread(thread, 0, nullptr), 0);
    std::atomic<bool> ended{false};
    std::thread watcher([&] {
        while (host_thread_running(thread))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ended.store(true);
    });
    ASSERT_TRUE(wait_until(ended));
    watcher.join();

    std::atomic<bool> printed{false};
    // Prints from another thread because the call would block for good if the lock were still
    // held.
    std::thread other([&] {
        console_printf("still here\n");
        printed.store(true);
    });
    bool went_on = wait_until(printed);
    if (went_on)
        other.join();
    else
        other.detach();  // blocked for good on the dead thread's lock
    EXPECT_TRUE(went_on) << "the console lock died with the faulting thread";
    console_install_crash_handler(nullptr);
    if (went_on) {
        console_set_print_tap(nullptr);
        EXPECT_EQ(tapped, "crashed\nstill here\n");
    }
}

// A sequence under the console lock, two levels deep, stays whole while
// another thread prints: that thread waits for the last level to go, and the
// holder's own nested levels never wait on it.
TEST(ConsoleLock, AHeldSequenceIsNotInterleavedWithAnotherThreadsPrint) {
    console_init();
    tapped.clear();
    console_set_print_tap(tap);
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        console_lock();
        console_lock();
        console_printf("a1 ");
        // Set only after a1 is printed with both levels held, so the other thread cannot print
        // ahead of it.
        holding.store(true);
        // Gives the other thread time to reach its print; without a working lock, b would land
        // between a1 and a2.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        console_printf("a2 ");
        // Drops one level of two, so a3 is still printed under the lock and b has to wait for the
        // second unlock.
        console_unlock();
        console_printf("a3 ");
        console_unlock();
    });
    while (!holding.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread other([] { console_printf("b "); });
    other.join();
    holder.join();
    console_set_print_tap(nullptr);
    EXPECT_EQ(tapped, "a1 a2 a3 b ");
}

}  // namespace
