// Plays fuzz input through a registered codec as the shell does with a track:
// the bytes become a file in a RAM folder that stands for ms0:/, then init,
// load, play, a capped number of fill blocks (with the position text, the end
// check and a pause and resume along the way), stop and end.
#pragma once

#include <stddef.h>
#include <stdint.h>

// file_name's suffix picks the codec (e.g. "fuzz.mp3"). Aborts when the codec
// leaves a file open after end, so that a leaked descriptor counts as a crash.
void fuzz_play_codec_file(const char *file_name, const uint8_t *data, size_t size, int blocks);
