// What the module codec prints: the library's error reports and the module's
// header lines with its two-column sample list.
#include <mikmod.h>

#include "codecs/mod/mod_codec.h"
#include "platform/console.h"

static const int mod_second_column_offset = 30;

// --- Error report count, written on the main thread (the library reports from
// the codec's calls) ----------------------------------------------------------
static int mod_reports = 0;
// -----------------------------------------------------------------------------

// Absent texts print as "(null)", as the C library would show a null text.
static const char *mod_text_or_null(const char *text) {
    return text ? text : "(null)";
}

void mod_error_handler(void) {
    mod_reports++;
    console_lock();
    console_printf("_mm_critical %d\n", (int)MikMod_critical);
    console_printf("_mm_errno %d\n", MikMod_errno);
    console_printf("%s\n", mod_text_or_null(MikMod_strerror(MikMod_errno)));
    console_unlock();
}

int mod_error_reports(void) {
    return mod_reports;
}

void mod_report_error(int error_number) {
    MikMod_errno = error_number;
    MikMod_critical = 0;
    mod_error_handler();
}

// Sample 0 is never listed. Entries 1 .. h-1 fill the first column and h .. n-1
// the second, both from the row below the cursor's start row. The console
// ignores a row outside the screen, so an entry past the last row lands on the
// row where the previous entry was printed.
static void mod_print_sample_list(const MODULE *module) {
    int x0 = console_get_x();
    int y0 = console_get_y();
    int count = module->numsmp;
    int split = (count + 1) / 2;
    for (int i = 1; i < count; i++) {
        int column = i < split ? x0 : x0 + mod_second_column_offset;
        int row = i < split ? y0 + i : y0 + 1 + (i - split);
        const char *name = module->samples ? module->samples[i].samplename : nullptr;
        console_set_xy(column, row);
        console_printf("  %02d - %s", i, mod_text_or_null(name));
    }
}

void mod_print_info(const MODULE *module) {
    console_lock();
    console_printf("\n");
    console_printf("Song Name   : %s\n", mod_text_or_null(module->songname));
    // This library's module record carries no composer text.
    console_printf("Composer    : %s\n", mod_text_or_null(nullptr));
    console_printf("Comment     : %s\n", mod_text_or_null(module->comment));
    console_printf("Module Type : %s\n", mod_text_or_null(module->modtype));
    console_printf("Channels    : %d\n", (int)module->numchn);
    mod_print_sample_list(module);
    console_unlock();
}
