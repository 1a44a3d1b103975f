// Helpers shared by the AHX tests: the tables built once through the codec's
// init, songs parsed straight from a builder, the console text captured, and
// the synthesizer driven tick by tick.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "ahx/ahx_player.h"
#include "ahx/ahx_song.h"
#include "tools/ahx/ahx_song_builder.h"

// Builds the tables (through the codec's first init) and sets up the console
// capture. Safe to call from every test.
void ahx_test_prepare(void);

// Starts capturing the console text, without building anything.
void ahx_test_capture_console(void);

// Everything printed on the console since the last call.
std::string ahx_test_take_console_text(void);

// Parses the file bytes as the loader would (with the 8 zero bytes behind them).
bool ahx_test_parse(const std::vector<uint8_t> &bytes);

// Parses the builder's song and starts the main song; fails the test when the
// song is refused.
void ahx_test_start(const AhxSongBuilder &song);

// Runs n ticks.
void ahx_test_ticks(int n);

// A song with one instrument of the given shape, played by voice 0 from row 0
// of position 0 with note C-3; the other voices are silent.
AhxSongBuilder ahx_test_one_note_song(const AhxBuildInstrument &instrument);

// An instrument whose one playlist line sets the waveform and the relative
// note 1, so that the voice sounds the step's note.
AhxBuildInstrument ahx_test_tone(int waveform);

// Restores what a fresh program run starts with (mixer positions, noise seed).
void ahx_test_fresh_run_state(void);
