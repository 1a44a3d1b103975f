// What the module codec prints: the library's error reports and the module's
// header lines with its two-column sample list.
#include <mikmod.h>

#include "codecs/mod/mod_codec.h"
#include "platform/console.h"
#include "shell/codec.h"

static const int mod_second_column_offset = 30;

// --- Error reports, written on the main thread (the library reports from the
// codec's calls) ----------------------------------------------------------------
static int mod_reports = 0;
// While a load runs, reports wait here: a read failure of the medium then
// replaces whatever the loader made of the bytes it did not get.
#define MOD_HELD_REPORTS_MAX 8
struct ModHeldReport {
    int critical;
    int error_number;
};
static bool mod_holding = false;
static ModHeldReport mod_held[MOD_HELD_REPORTS_MAX];
static int mod_held_count = 0;
// -----------------------------------------------------------------------------

static void mod_print_report(int critical, int error_number) {
    console_lock();
    console_printf("_mm_critical %d\n", critical);
    console_printf("_mm_errno %d\n", error_number);
    console_printf("%s\n", codec_text(MikMod_strerror(error_number)));
    console_unlock();
}

void mod_error_handler(void) {
    mod_reports++;
    if (!mod_holding) {
        mod_print_report((int)MikMod_critical, MikMod_errno);
        return;
    }
    if (mod_held_count < MOD_HELD_REPORTS_MAX)
        mod_held[mod_held_count++] = ModHeldReport{(int)MikMod_critical, MikMod_errno};
}

void mod_hold_reports(void) {
    mod_holding = true;
    mod_held_count = 0;
}

void mod_release_reports(bool print) {
    mod_holding = false;
    if (print)
        for (int i = 0; i < mod_held_count; i++)
            mod_print_report(mod_held[i].critical, mod_held[i].error_number);
    mod_held_count = 0;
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
        console_printf("  %02d - %s", i, codec_text(name));
    }
}

void mod_print_info(const MODULE *module) {
    console_lock();
    console_printf("\n");
    console_printf("Song Name   : %s\n", codec_text(module->songname));
    // This library's module record carries no composer text.
    console_printf("Composer    : \n");
    console_printf("Comment     : %s\n", codec_text(module->comment));
    console_printf("Module Type : %s\n", codec_text(module->modtype));
    console_printf("Channels    : %d\n", (int)module->numchn);
    mod_print_sample_list(module);
    console_unlock();
}
