// Module codec over libmikmod (MOD, XM, IT, S3M, STM, MTM, 669, FAR, DSM, MED,
// ULT and UNI). The operations keep their documented int results; the
// PlayerCodec record that fill_mod_codec fills reaches them through adapters.
//
// libmikmod is one process-wide instance: the library is brought up by every
// init and down by end (or by a failed load); registration happens once.
// All operations run on the main thread; the sound itself is mixed on channel
// 0's audio thread by the output driver (mod_driver.h).
#pragma once

#include <mikmod.h>
#include <stdint.h>

// Library up, output driver bound to channel 0, output off. 0 = success.
int mod_init(int channel);
// Loads and starts the module (it sounds from here on) and prints its header
// and sample list. 1 = loaded, 0 = refused (the library is then shut down).
int mod_load(const char *path);
// 1 when it switched the playing flag on, 0 when it already was.
int mod_play(void);
// Toggles the playing flag and with it the library's output.
void mod_pause(void);
// Clears the playing flag only; the module goes on sounding until pause or end.
int mod_stop(void);
// Stops the player, frees the module and shuts the library down.
void mod_end(void);
// "SS:RR:TT": song position, row and tick (not a time).
void mod_time_text(char *text);
// 1 once the song has played through (or no module is playing); the song
// goes on from its restart position.
int mod_at_end(void);

// The library's error handler: critical flag, error number and message text.
void mod_error_handler(void);
// Reports an error found outside the library through the same three lines.
void mod_report_error(int error_number);
// How many reports the handler has taken so far.
int mod_error_reports(void);
// From hold to release the handler keeps its reports; release prints them in
// order, or drops them.
void mod_hold_reports(void);
void mod_release_reports(bool print);
// Header lines and the two-column sample list, at the console cursor.
void mod_print_info(const MODULE *module);
// Mends what a damaged module would make the player read out of bounds:
// notes naming missing samples, positions naming missing patterns, envelope
// sustains and loops naming missing points.
void mod_guard_module(MODULE *module);
// The song's end, watched by the player's tick: register once (before the
// first init), watch each module before it starts (null when it is
// released). Reached, 1, once the song has run past its last position or
// jumped back to a position it has played since it started.
void mod_song_end_register(void);
void mod_song_end_watch(MODULE *module);
int mod_song_end_reached(void);
// Called by the driver after each block with the frames delivered so far.
void mod_song_end_heard(uint32_t frames_delivered);
// Reads the file through the console's file service and runs the library's
// loaders over it; null (after an error report) when nothing was loaded.
MODULE *mod_read_module(const char *path, int max_voices);
