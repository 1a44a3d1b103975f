// How the MP3 codec holds its file: read whole into one heap block for the
// decoder (platform/file_read.h).
#pragma once

// libmad reads up to this many bytes past the last frame it decodes; the
// block always carries that many zero bytes behind the file's data.
#define MP3_GUARD_BYTES 8

// Larger files are refused as if the heap had no room for them (the console
// has about 24 MB of user memory).
#define MP3_MAX_FILE_SIZE (128u * 1024u * 1024u)
