// Encoders (LAME, Xing, Fraunhofer's VBRI) write a first frame that holds no
// sound but the stream's length and seek table: a valid layer III frame that
// decodes to silence and carries a bit rate of its own. Such a frame is not
// played, counted or shown.
#pragma once

#include <mad.h>
#include <stddef.h>

// True when the frame that starts at `frame` (with `available` bytes from
// there) and has the decoded `header` is an encoder's tag frame.
bool mp3_is_tag_frame(const unsigned char *frame, size_t available,
                      const struct mad_header *header);
