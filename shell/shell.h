// The player program's screens: the main loop with the selection menu and the
// player screen. Everything here runs on the main thread ("user_main").
#pragma once

#define SHELL_TITLE "Sonavel v0.87 by Tavren & Moslin"
#define SHELL_MUSIC_ROOT "ms0:/PSP/MUSIC/"
#define SHELL_PATH_SIZE 200

// Indicator column and row on both screens; the position text sits above it.
#define SHELL_STATUS_COLUMN 58
#define SHELL_HELP_ROW 32

enum PlayMode { PLAY_MODE_LOOP = 0, PLAY_MODE_ADVANCE = 1 };
enum PendingStep { PENDING_NONE = 0, PENDING_PREVIOUS = 1, PENDING_NEXT = 2 };

// Shell state kept for the program's life; main thread only.
extern int cursor;        // index of the selected track
extern int play_mode;     // PlayMode
extern int pending_step;  // PendingStep, set by the player screen, consumed by select_track

// Scans the music folder once, then runs selection and playback until the
// user leaves with SELECT. Returns 0.
int main_loop(void);
// The chosen track index, or -1 to leave the program.
int select_track(void);
// Draws the 22-row list window around cursor with its first row at the origin.
void draw_track_window(int origin_column, int origin_row);
// Plays one track; returns when the screen is left for the selection menu.
void play_track(const char *folder_path, const char *file_name);

// Prints " LOOP  " or "ADVANCE" at column 58 of row 1.
void shell_print_mode_indicator(void);
// One sample of the controller's button word.
unsigned int shell_read_buttons(void);
