// How many links (streams joined end to end) Tremor's open would walk
// through. Tremor finds a chained stream's links by a search that recurses
// once per link, with a few hundred bytes of stack each, on the main thread's
// 256 KB: a file of many short links would overflow it. The links are
// counted first, and a stream of too many is refused before Tremor opens it.
#pragma once

#include <stdint.h>

// The most links a stream may have. Tremor's search takes about 320 bytes of
// stack a link on x86-64 and 240 on the console's processor: this many take
// about half of the main thread's stack on x86-64 and a third on the console,
// the rest of the load a few kilobytes more.
#define OGG_MOST_LINKS 384

// At least the number of links Tremor's open descends through for the
// stream in the first `end` bytes of the open file (counting stops at
// `most` + 1). A stream whose last page belongs to its first link is one
// link, as Tremor sees it, and is counted without reading further; any other
// is read once from start to end, every run of first pages (one link's
// streams) counted. The file's position is left at 0.
uint32_t ogg_count_links(int handle, uint32_t end, uint32_t most);
