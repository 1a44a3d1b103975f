// The main loop and the selection menu.
#include <string.h>

#include "platform/console.h"
#include "sce/ctrl.h"
#include "sce/display.h"
#include "shell/codec_registry.h"
#include "shell/shell.h"
#include "shell/track_library.h"

// Main thread only; survives every cycle and every track.
int cursor = 0;
int play_mode = PLAY_MODE_ADVANCE;
int pending_step = PENDING_NONE;

#define MENU_WINDOW_ROWS 22
// From this index on the cursor stays on the window's twelfth row.
#define MENU_WINDOW_SCROLL_FROM 11
#define MENU_PAGE 10

unsigned int shell_read_buttons(void) {
    SceCtrlData pad = {};
    sceCtrlReadBufferPositive(&pad, 1);
    return pad.Buttons;
}

void shell_print_mode_indicator(void) {
    console_lock();
    console_set_xy(SHELL_STATUS_COLUMN, 1);
    console_printf("%s", play_mode == PLAY_MODE_LOOP ? " LOOP  " : "ADVANCE");
    console_unlock();
}

// The console rows an entry's line takes: a line runs on into the next row at
// the last column, and its newline then ends the row it stands in.
static int menu_entry_rows(int index) {
    int digits = 2;
    for (int rest = index / 100; rest > 0; rest /= 10) digits++;
    int name_length = (int)strlen(track_list.track_entries[index].file_name);
    int length = 3 + digits + 3 + (name_length > 50 ? name_length : 50) + 1;
    return length / CONSOLE_COLUMNS + 1;
}

// The window is 22 rows whatever the names' lengths: a long name is printed
// whole over as many rows as it needs, an entry that would not fit whole is
// left for the next rows to come, and the first index moves on until the
// cursor's entry fits. The rows below, the help line among them, stay as
// they are, and the window's own last rows are cleared.
void draw_track_window(int origin_column, int origin_row) {
    int first = cursor < MENU_WINDOW_SCROLL_FROM ? 0 : cursor - MENU_WINDOW_SCROLL_FROM;
    if (cursor < track_list.track_count) {
        int rows = 0;
        for (int index = first; index <= cursor; index++) rows += menu_entry_rows(index);
        while (rows > MENU_WINDOW_ROWS && first < cursor) rows -= menu_entry_rows(first++);
    }
    console_lock();
    console_set_xy(origin_column, origin_row);
    int used = 0;
    for (int index = first; index < track_list.track_count; index++) {
        int rows = menu_entry_rows(index);
        if (used + rows > MENU_WINDOW_ROWS) break;
        console_printf(index == cursor ? "-> %02d - %-50s \n" : "   %02d - %-50s \n", index,
                       track_list.track_entries[index].file_name);
        used += rows;
    }
    for (; used < MENU_WINDOW_ROWS; used++) console_printf("\n");
    console_unlock();
}

// Carries out the player screen's request for the previous or next track.
static int menu_take_pending_step(void) {
    int last = track_list.track_count - 1;
    if (pending_step == PENDING_PREVIOUS) {
        if (cursor > 0) cursor--;
    } else if (cursor < last) {
        cursor++;
    } else {
        cursor = 0;
    }
    pending_step = PENDING_NONE;
    return cursor;
}

int select_track(void) {
    // A step can only follow a played track, so the list is not empty then;
    // the test keeps a stray step from choosing a track that is not there.
    if (pending_step != PENDING_NONE && track_list.track_count > 0) return menu_take_pending_step();
    pending_step = PENDING_NONE;

    console_lock();
    console_printf("Select media to play:\n\n");
    int origin_column = console_get_x();
    int origin_row = console_get_y();
    unsigned int previous_buttons = shell_read_buttons();
    console_set_xy(0, SHELL_HELP_ROW);
    console_printf("Up/Down = Move cursor.  X = Select.  SELECT = Exit.\n");
    console_unlock();

    int last_drawn = -1;
    for (;;) {
        sceDisplayWaitVblankStart();
        shell_print_mode_indicator();
        if (cursor != last_drawn) draw_track_window(origin_column, origin_row);
        last_drawn = cursor;

        unsigned int buttons = shell_read_buttons();
        if (buttons == previous_buttons) continue;
        int count = track_list.track_count;
        // An empty list has no last index: RIGHT and CROSS have nothing to act on.
        if ((buttons & PSP_CTRL_RIGHT) && count > 0)
            cursor = cursor < count - MENU_PAGE - 1 ? cursor + MENU_PAGE : count - 1;
        if (buttons & PSP_CTRL_LEFT) cursor = cursor >= MENU_PAGE ? cursor - MENU_PAGE : 0;
        if ((buttons & PSP_CTRL_UP) && cursor > 0) cursor--;
        if ((buttons & PSP_CTRL_DOWN) && cursor < count - 1) cursor++;
        if (buttons & PSP_CTRL_TRIANGLE) play_mode = !play_mode;
        if ((buttons & PSP_CTRL_CROSS) && count > 0) return cursor;
        if (buttons & PSP_CTRL_SELECT) return -1;
        previous_buttons = buttons;
    }
}

static void menu_print_header(const char *root_path) {
    console_lock();
    console_clear();
    console_printf("%s\n\n", SHELL_TITLE);
    console_printf("filetypes : ");
    for (int r = 0; r < codec_count; r++) {
        const PlayerCodec *codec = &codec_registry[r];
        for (int s = 0; s < CODEC_SUFFIX_ENTRIES && codec->suffixes[s][0] != 0; s++)
            console_printf("%.*s ", CODEC_SUFFIX_SIZE, codec->suffixes[s]);
    }
    console_printf("\n\n");
    console_printf("Media Path: %s\n\n", root_path);
    console_unlock();
}

int main_loop(void) {
    // The root's track entries point at this buffer for the program's life.
    static char root_path[SHELL_PATH_SIZE] = SHELL_MUSIC_ROOT;

    console_init();
    console_clear();
    scan_library(root_path);
    play_mode = PLAY_MODE_ADVANCE;
    pending_step = PENDING_NONE;

    int choice = 0;
    while (choice >= 0) {
        menu_print_header(root_path);
        choice = select_track();
        if (choice >= 0) {
            const TrackEntry *entry = &track_list.track_entries[choice];
            play_track(entry->folder_path, entry->file_name);
        }
    }
    return 0;
}
