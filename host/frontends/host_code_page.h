// The console font's code page mapped to Unicode.
#pragma once

#include "host/host_only.h"

// The UTF-8 text of the character the console's font draws for `glyph`.
const char *host_code_page_utf8(unsigned char glyph);
