// Short tracks of every format the player ships a codec for, made by the
// project's own generators (AHX, YM, module) and by lame and oggenc over a
// tone from sox (MP3, Ogg Vorbis).
#pragma once

#include <string>
#include <vector>

enum E2eFormat { E2E_AHX, E2E_MP3, E2E_OGG, E2E_YM, E2E_MOD, E2E_FORMAT_COUNT };

// The file suffix of a format ("ahx", "mp3", "ogg", "ym", "mod").
const char *e2e_suffix(E2eFormat format);

// Writes a track of about `seconds` (1 or more) that ends by itself: the AHX
// song's position list runs out, the YM dump's frames, the module's positions,
// the MP3 and Ogg streams' data. False when it could not be made (the message
// says why, for a skip).
bool e2e_write_track(E2eFormat format, int seconds, const std::string &path, std::string *why);

// Fills `folder` with `count` tracks of `seconds` each, formats taking turns
// in E2eFormat order, named "NNN - tone.SUFFIX" so the list shows them in that
// order. Returns the file names in list order, or an empty list with `why` set.
std::vector<std::string> e2e_write_folder(const std::string &folder, int count, int seconds,
                                          std::string *why);
