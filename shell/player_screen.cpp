// The player screen: one track from load to leaving.
#include <stdio.h>
#include <string.h>

#include "platform/audio.h"
#include "platform/console.h"
#include "sce/ctrl.h"
#include "sce/display.h"
#include "sce/thread.h"
#include "shell/codec_registry.h"
#include "shell/shell.h"

enum LeaveMode { LEAVE_STAY = 0, LEAVE_TO_MENU = 1, LEAVE_PROGRAM = 2 };

#define PLAYER_LOADING_ROW 26

static unsigned int player_read_remote(void) {
    u32 key = 0;
    sceHprmPeekCurrentKey(&key);
    return key;
}

// Button actions in the order they are taken; a later one overrides an
// earlier one on the same variable.
static void player_take_buttons(unsigned int buttons, int *leave_mode) {
    if (buttons & PSP_CTRL_LTRIGGER) {
        pending_step = PENDING_PREVIOUS;
        *leave_mode = LEAVE_TO_MENU;
    }
    if (buttons & PSP_CTRL_RTRIGGER) {
        pending_step = PENDING_NEXT;
        *leave_mode = LEAVE_TO_MENU;
    }
    if (buttons & PSP_CTRL_TRIANGLE) play_mode = !play_mode;
    if (buttons & PSP_CTRL_CIRCLE) current_codec->stop();
    if (buttons & PSP_CTRL_CROSS) current_codec->pause();
    if (buttons & PSP_CTRL_START) *leave_mode = LEAVE_TO_MENU;
    if (buttons & PSP_CTRL_SELECT) *leave_mode = LEAVE_PROGRAM;
}

static void player_take_remote(unsigned int keys, int *leave_mode) {
    if (keys & PSP_HPRM_PLAYPAUSE) current_codec->pause();
    if (keys & PSP_HPRM_BACK) {
        pending_step = PENDING_PREVIOUS;
        *leave_mode = LEAVE_TO_MENU;
    }
    if (keys & PSP_HPRM_FORWARD) {
        pending_step = PENDING_NEXT;
        *leave_mode = LEAVE_TO_MENU;
    }
}

// `widest` is the longest text printed on this screen so far: a shorter one
// is padded to it, so no characters of a longer one stay behind it.
static void player_print_position(char *position_text, int *widest) {
    current_codec->time_text(position_text);
    // Whatever the codec wrote, the text ends inside its buffer.
    position_text[CODEC_TIME_TEXT_SIZE - 1] = '\0';
    int length = (int)strlen(position_text);
    if (length > *widest) *widest = length;
    console_lock();
    console_set_xy(SHELL_STATUS_COLUMN, 0);
    console_printf("%-*s", *widest, position_text);
    console_set_xy(0, SHELL_HELP_ROW);
    console_unlock();
}

void play_track(const char *folder_path, const char *file_name) {
    char full_path[SHELL_PATH_SIZE];
    // A path that does not fit is not cut short (it would name another file):
    // the track is treated like one that failed to load.
    int length = snprintf(full_path, sizeof full_path, "%s%s", folder_path, file_name);
    if (length < 0 || length >= (int)sizeof full_path) return;

    console_lock();
    console_clear();
    console_printf("%s\n\n", SHELL_TITLE);
    console_printf("loading media File : %s\n", file_name);
    console_unlock();

    current_codec = codec_for_file(file_name);
    if (current_codec == nullptr) return;
    current_codec->init(0);
    if (current_codec->load(full_path) == 0) return;
    current_codec->play();

    console_lock();
    console_set_xy(0, SHELL_HELP_ROW);
    console_printf("X = Pause/Resume.  START = Tune Select.  SELECT = Exit.\n");
    console_set_xy(0, PLAYER_LOADING_ROW);
    console_printf("Playing\n\n");
    console_unlock();

    pending_step = PENDING_NONE;
    unsigned int previous_buttons = shell_read_buttons();
    unsigned int previous_remote = player_read_remote();
    int leave_mode = LEAVE_STAY;
    char position_text[CODEC_TIME_TEXT_SIZE] = "";
    int widest_position = 0;

    while (leave_mode == LEAVE_STAY) {
        sceDisplayWaitVblankStart();
        unsigned int buttons = shell_read_buttons();
        unsigned int remote = player_read_remote();

        // The end of the track is handled as a press of R alone.
        if (play_mode == PLAY_MODE_ADVANCE && current_codec->at_end != nullptr &&
            current_codec->at_end() == 1)
            buttons = PSP_CTRL_RTRIGGER;
        if (buttons != previous_buttons) {
            player_take_buttons(buttons, &leave_mode);
            previous_buttons = buttons;
        }
        // While HOLD is on the remote is ignored and its last word kept, so a
        // key still down when HOLD is released acts then.
        if (remote != previous_remote && !(remote & PSP_HPRM_HOLD)) {
            player_take_remote(remote, &leave_mode);
            previous_remote = remote;
        }
        shell_print_mode_indicator();
        if (current_codec->time_text != nullptr)
            player_print_position(position_text, &widest_position);
    }

    current_codec->stop();
    current_codec->end();
    if (leave_mode == LEAVE_PROGRAM) {
        audio_end();
        sceKernelExitGame();
    }
}
