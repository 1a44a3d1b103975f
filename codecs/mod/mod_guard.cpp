// What the library's player would read out of bounds in a damaged module is
// mended right after loading, before the player starts. Each mend leaves an
// intact module as it is.
#include <mikmod.h>

#include "codecs/mod/mod_codec.h"

// Damaged files (a cut XM, a shifted IT instrument header) leave instruments
// whose notes name samples past the module's sample array, and the library's
// player indexes the array with them unchecked, its no-sample mark included.
// Such notes take sample 0 instead. In an intact module no note that sounds
// names a missing sample, so what it plays stays as it was.
static void mod_drop_missing_samples(MODULE *module) {
    if (module->instruments == nullptr || module->numsmp == 0) return;
    for (int i = 0; i < module->numins; i++) {
        UWORD *sample_of_note = module->instruments[i].samplenumber;
        for (int note = 0; note < INSTNOTES; note++)
            if (sample_of_note[note] >= module->numsmp) sample_of_note[note] = 0;
    }
}

// The library's own mark for an order entry that is no pattern ("---").
static const UWORD mod_no_pattern_mark = 0xFFFF;

// A damaged file (an MTM order naming pattern 255 of a song with twelve, for
// one) leaves positions that name patterns the module does not have, and the
// library's player reads its pattern tables far past their end with them.
// Such positions are left out, so the song plays the positions it has; one
// left without any ends at once. The library's own end-of-song mark inside
// the list (old UNI and GDM files) ends the list there: the player would
// read a pattern for the mark itself on its next row, or go on at a restart
// position that is one. The restart position then names a position the song
// has, or becomes the first.
static void mod_drop_missing_patterns(MODULE *module) {
    if (module->positions == nullptr) return;
    UWORD kept = 0;
    for (UWORD i = 0; i < module->numpos; i++) {
        UWORD pattern = module->positions[i];
        if (pattern == mod_no_pattern_mark) break;
        if (pattern < module->numpat) module->positions[kept++] = pattern;
    }
    module->numpos = kept;
    if (module->reppos >= kept) module->reppos = 0;
}

// An envelope's sustain and loop points index its points unchecked, each
// time the player passes them: a damaged XM (a sustain point of 255 on a
// two-point envelope) makes it read far past the instrument's envelope, into
// memory the loader has freed. A sustain or loop that names a point the
// envelope does not have is switched off; its points play on as a plain
// envelope, as they would when the sustain point is never reached.
// The envelope flags of the library's instrument record.
static const UBYTE mod_envelope_sustain = 2;
static const UBYTE mod_envelope_loop = 4;

static void mod_mend_envelope(UBYTE *flags, UBYTE *points, UBYTE sustain_begin, UBYTE sustain_end,
                              UBYTE loop_begin, UBYTE loop_end) {
    if (*points > ENVPOINTS) *points = ENVPOINTS;
    // The player reads the first point even of an envelope without points.
    int limit = *points > 0 ? *points : 1;
    if (sustain_begin >= limit || sustain_end >= limit) *flags &= (UBYTE)~mod_envelope_sustain;
    if (loop_begin >= limit || loop_end >= limit) *flags &= (UBYTE)~mod_envelope_loop;
}

static void mod_mend_envelopes(MODULE *module) {
    if (module->instruments == nullptr) return;
    for (int i = 0; i < module->numins; i++) {
        INSTRUMENT *in = &module->instruments[i];
        mod_mend_envelope(&in->volflg, &in->volpts, in->volsusbeg, in->volsusend, in->volbeg,
                          in->volend);
        mod_mend_envelope(&in->panflg, &in->panpts, in->pansusbeg, in->pansusend, in->panbeg,
                          in->panend);
        mod_mend_envelope(&in->pitflg, &in->pitpts, in->pitsusbeg, in->pitsusend, in->pitbeg,
                          in->pitend);
    }
}

void mod_guard_module(MODULE *module) {
    mod_drop_missing_samples(module);
    mod_drop_missing_patterns(module);
    mod_mend_envelopes(module);
}
