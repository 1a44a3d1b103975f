// The instrument playlist's commands, the square buffer, and the hand-over of
// a voice's waveform, period and volume to the mixer after each tick.
#include <string.h>

#include "ahx/ahx_player.h"
#include "ahx/ahx_tables.h"

// Turning the sweep on requests a new start, so ahx_sweep_start can override this sign on the
// first step if the position is at or beyond a limit.
static void ahx_toggle_square(AhxVoice *voice, int sign) {
    voice->square_on = !voice->square_on;
    voice->square_init = voice->square_on;
    voice->square_sign = sign;
}

static void ahx_toggle_filter(AhxVoice *voice, int sign) {
    voice->filter_on = !voice->filter_on;
    voice->filter_init = voice->filter_on;
    voice->filter_sign = sign;
}

// Playlist command 6: 0x00-0x40 note volume, 0x50-0x90 instrument volume,
// 0xA0-0xE0 this voice's track volume.
static void ahx_playlist_volume(AhxVoice *voice, int parameter) {
    // Values between the three ranges are ignored: 0x98 is past the second range but gives -8 for
    // the third. 0xC0 sets the track volume to 32.
    if (parameter <= 64) {
        voice->note_volume = parameter;
        return;
    }
    int p = parameter - 0x50;
    if (p >= 0 && p <= 64) {
        voice->instrument_volume = p;
    } else if (p > 64) {
        p = parameter - 0xA0;
        if (p >= 0 && p <= 64) voice->track_volume = p;
    }
}

// ahx_playlist calls this twice per line, so where both commands set the same field, the second
// one wins.
void ahx_playlist_command(AhxVoice *voice, int command, int parameter) {
    switch (command) {
        case 0:
            if (ahx_song.version == 1 && parameter != 0) {
                voice->filter_position = parameter;
                voice->new_waveform = true;
            }
            break;
        case 1:
            voice->playlist_slide_speed = parameter;
            voice->playlist_slide_on = true;
            break;
        case 2:
            voice->playlist_slide_speed = -parameter;
            voice->playlist_slide_on = true;
            break;
        case 3:
            // The flag swallows a single command 3, which keeps the current square position; the
            // next one applies again.
            if (!voice->skip_square_init) {
                // The parameter is on the scale of the longest wave, and ahx_build_square scales
                // it back up: at wave_length 3, 32 is stored as 8.
                voice->square_position = parameter >> (5 - voice->wave_length);
            } else {
                voice->skip_square_init = false;
            }
            break;
        case 4:
            if (ahx_song.version == 0 || parameter == 0) {
                ahx_toggle_square(voice, 1);
            } else {
                // The low digit toggles the square sweep and the high digit the filter sweep; 0
                // leaves a sweep alone and F starts it downward. 0x1F toggles both, the filter
                // upward and the square downward.
                if ((parameter & 0x0F) != 0) {
                    ahx_toggle_square(voice, (parameter & 0x0F) == 0x0F ? -1 : 1);
                }
                if ((parameter & 0xF0) != 0) {
                    ahx_toggle_filter(voice, (parameter & 0xF0) == 0xF0 ? -1 : 1);
                }
            }
            break;
        case 5:
            // The jump takes effect when this line's wait has run out; a target at or past
            // playlist_length ends the playlist.
            voice->playlist_position = parameter;
            break;
        case 6:
            ahx_playlist_volume(voice, parameter);
            break;
        case 7:
            // Setting the wait as well makes the new speed count for the current line.
            voice->playlist_speed = voice->playlist_wait = parameter;
            break;
        default:
            break;
    }
}

void ahx_build_square(AhxVoice *voice) {
    int position = voice->filter_position < 1    ? 1
                   : voice->filter_position > 63 ? 63
                                                 : voice->filter_position;
    const int8_t *base =
        ahx_tables.wave_bank + (position - 1) * AHX_WAVE_BLOCK_SIZE + AHX_SQUARE_AREA;
    // Scales the position to the 32 stored widths and folds it at the middle: at wave_length 3,
    // position 10 gives 40 and then 24, a square with 48 of its 128 samples high.
    int x = voice->square_position * (1 << (5 - voice->wave_length));
    if (x > 32) x = 64 - x;
    if (x < 0) x = 0;
    if (x > 32) x = 32;
    // Width 0 starts one square early, on the block's 128-sample sawtooth.
    const int8_t *square = base + (x - 1) * AHX_SQUARE_LENGTH;
    // All voices share this slot, so it has to be set again for each voice before its source is
    // chosen.
    ahx_tables.wave_sources[AHX_SQUARE] = voice->square_buffer;
    int step = 32 >> voice->wave_length;
    int length = 4 << voice->wave_length;
    // Skipping samples shortens the wave but keeps its shape: at wave_length 3, every 4th of 128
    // samples gives 32.
    for (int i = 0; i < length; i++) voice->square_buffer[i] = square[i * step];
    voice->new_waveform = true;
    // A pending square_changed can bring a voice here while it plays another waveform, and this
    // switches it over.
    voice->waveform = AHX_SQUARE;
    voice->square_changed = false;
}

void ahx_set_audio(AhxVoice *voice) {
    voice->out_volume = voice->audio_volume;
    // audio_period is worked out on every frame, but it reaches out_period only when something has
    // marked a change.
    if (voice->period_changed) {
        voice->period_changed = false;
        voice->out_period = voice->audio_period;
    }
    if (!voice->new_waveform) return;
    if (voice->waveform == AHX_NOISE) {
        memcpy(voice->buffer, voice->source, AHX_VOICE_BUFFER);
    } else {
        // The waveform repeated: every length 4 to 128 divides the buffer, so
        // copying what is already there doubles it at each step.
        int length = 4 << voice->wave_length;
        memcpy(voice->buffer, voice->source, length);
        for (int at = length; at < AHX_VOICE_BUFFER;) {
            // Copies what is filled so far or the space left, whichever is less, so the write
            // never passes the buffer's end.
            int copy = at < AHX_VOICE_BUFFER - at ? at : AHX_VOICE_BUFFER - at;
            memcpy(voice->buffer + at, voice->buffer, copy);
            at += copy;
        }
    }
    // Repeats the first sample just past the end, so buffer needs AHX_VOICE_BUFFER + 1 entries.
    voice->buffer[AHX_VOICE_BUFFER] = voice->buffer[0];
}
