// Tremor's data source over the console's file services: the decoder pulls
// the file through these callbacks as it needs it. Each receives the address
// of the int that holds the open file handle.
#pragma once

#include <tremor/ivorbisfile.h>

extern const ov_callbacks ogg_file_callbacks;
