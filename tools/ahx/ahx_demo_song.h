// The demo folder's AHX song: a short loop in C major (C, Am, F, G) with a
// filtered sawtooth bass, triangle arpeggios, a swept square lead and drums
// made from noise and a falling triangle.
#pragma once

#include "ahx_song_builder.h"

AhxSongBuilder ahx_demo_song(void);
