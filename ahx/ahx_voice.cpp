// Per-frame voice processing: delays and cuts, envelope, slides, vibrato,
// playlist, square and filter sweeps, then the period and volume to sound at.
#include "ahx/ahx_player.h"
#include "ahx/ahx_tables.h"

static int ahx_clamp(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

// Runs on each frame while hard_cut_frames is set, and arms a cut when the following row brings an
// instrument, so the old note ends before the new one starts. The wait and the release together
// fill the row: at tempo 6 with hard_cut_frames 2, d is 4 and the release gets 2 frames.
static void ahx_hard_cut_look_ahead(AhxVoice *voice) {
    const AhxPlayer &p = ahx_player;
    // After the track's last row, the look-ahead goes to row 0 of next_track. ahx_song_step gives
    // an empty step for a missing track such as -1, so next is never null here.
    const AhxStep *next = p.row + 1 < ahx_song.track_length ? ahx_song_step(voice->track, p.row + 1)
                                                            : ahx_song_step(voice->next_track, 0);
    if (next->instrument == 0) return;
    int d = p.tempo - voice->hard_cut_frames;
    if (d < 0) d = 0;
    if (!voice->cut_on) {
        voice->cut_on = true;
        voice->cut_wait = d;
        voice->hard_cut_release_frames = p.tempo - d;
    } else {
        // The cut is already armed, so clearing the count ends the look-ahead without restarting
        // cut_wait.
        voice->hard_cut_frames = 0;
    }
}

static void ahx_note_cut(AhxVoice *voice) {
    if (voice->cut_wait > 0) {
        voice->cut_wait--;
        return;
    }
    voice->cut_on = false;
    // Either the envelope fades to the instrument's release volume, or the note volume drops to 0
    // at once. From envelope 16384 to volume 0 in 2 frames, the delta is -8192.
    if (voice->hard_cut_release) {
        int release_volume = voice->instrument != nullptr ? voice->instrument->release_volume : 0;
        int frames = voice->hard_cut_release_frames;
        voice->release_delta =
            frames != 0 ? ahx_sub(release_volume * 256, voice->envelope) / frames : 0;
        voice->release_frames = frames;
        // ahx_envelope serves the first stage that has frames left, so the earlier stages must be
        // emptied for the release to start in this same frame.
        voice->sustain_frames = voice->decay_frames = voice->attack_frames = 0;
    } else {
        voice->note_volume = 0;
    }
}

// One envelope stage: move by delta, and land exactly on the target level at its end.
static void ahx_envelope_stage(AhxVoice *voice, int *frames, int delta, int target) {
    voice->envelope = ahx_add(voice->envelope, delta);
    (*frames)--;
    // Envelope levels carry 8 fraction bits, and a delta from an integer division falls short:
    // -16384 / 3 is -5461, which leaves 1 after three frames. Setting the target removes that
    // rest.
    if (*frames <= 0) voice->envelope = target * 256;
}

// Spends one frame of the first stage that is not used up, in the order attack, decay, sustain,
// release. A stage of 0 frames is passed over, and once all are spent the level stays where it is.
static void ahx_envelope(AhxVoice *voice) {
    const AhxInstrument *ins = voice->instrument;
    if (ins == nullptr) return;
    if (voice->attack_frames != 0) {
        ahx_envelope_stage(voice, &voice->attack_frames, voice->attack_delta, ins->attack_volume);
    } else if (voice->decay_frames != 0) {
        ahx_envelope_stage(voice, &voice->decay_frames, voice->decay_delta, ins->decay_volume);
    } else if (voice->sustain_frames != 0) {
        voice->sustain_frames--;
    } else if (voice->release_frames != 0) {
        ahx_envelope_stage(voice, &voice->release_frames, voice->release_delta,
                           ins->release_volume);
    }
}

// Without a limit the offset moves by slide_speed on every frame; with one it approaches
// slide_limit from either side. From 0 to -100 at speed 30 it goes -30, -60, -90, then -100.
static void ahx_track_slide(AhxVoice *voice) {
    if (!voice->slide_to_limit) {
        voice->slide_period = ahx_add(voice->slide_period, voice->slide_speed);
        voice->period_changed = true;
        return;
    }
    int32_t d = ahx_sub(voice->slide_period, voice->slide_limit);
    if (d == 0) return;
    int32_t s = d > 0 ? ahx_sub(0, voice->slide_speed) : voice->slide_speed;
    // Stop on the limit when this move reaches or crosses it.
    int32_t after = ahx_add(d, s);
    // A change of sign in the remaining distance means the move would overshoot: 10 left at speed
    // 30 gives -20.
    if (after == 0 || (after > 0) != (d > 0)) {
        voice->slide_period = voice->slide_limit;
    } else {
        voice->slide_period = ahx_add(voice->slide_period, s);
    }
    voice->period_changed = true;
}

static void ahx_vibrato(AhxVoice *voice) {
    if (voice->vibrato_delay > 0) {
        voice->vibrato_delay--;
        return;
    }
    // The table peaks at 255, so the shift by 7 makes the swing nearly twice the depth: depth 15
    // gives 29 at the top and, as the shift rounds down, -30 at the bottom.
    voice->vibrato_period = (vibrato_table[voice->vibrato_position] * voice->vibrato_depth) >> 7;
    voice->period_changed = true;
    // The mask wraps the position within the table's 64 entries, so speed 4 completes a cycle in
    // 16 frames.
    voice->vibrato_position = (voice->vibrato_position + voice->vibrato_speed) & 63;
}

static void ahx_playlist(AhxVoice *voice) {
    const AhxInstrument *ins = voice->instrument;
    if (ins == nullptr || voice->playlist_position >= ins->playlist_length) {
        // The last line still gets its full wait before its slide is stopped. The period offset
        // reached by then is kept.
        if (voice->playlist_wait != 0) {
            voice->playlist_wait--;
        } else {
            voice->playlist_slide_speed = 0;
        }
        return;
    }
    // Counting down before the test makes a speed of 3 read a line on every third frame, while
    // speeds 0 and 1 both read one per frame.
    voice->playlist_wait--;
    if (voice->playlist_wait > 0) return;
    const AhxPlaylistEntry &line = ins->playlist[voice->playlist_position];
    // The position and wait must be set before the commands run, because command 5 replaces the
    // position and command 7 the wait.
    voice->playlist_position++;
    voice->playlist_wait = voice->playlist_speed;
    if (line.waveform != 0) {
        // Waveforms past noise (5 to 7) play noise.
        voice->waveform = (line.waveform > 4 ? 4 : line.waveform) - 1;
        voice->new_waveform = true;
        // Cleared ahead of the commands, so a slide command on this same line still takes effect.
        voice->playlist_slide_period = voice->playlist_slide_speed = 0;
    }
    // A slide lasts only for the line that asks for it; commands 1 and 2 below turn it on again.
    voice->playlist_slide_on = false;
    ahx_playlist_command(voice, line.command[0], line.parameter[0]);
    ahx_playlist_command(voice, line.command[1], line.parameter[1]);
    if (line.note != 0) {
        voice->playlist_note = line.note;
        voice->period_changed = true;
        voice->fixed_note = line.fixed != 0;
    }
}

// Sets the sweep's direction when it starts at or beyond a limit, so that
// the first touch of the limit does not turn it back.
static void ahx_sweep_start(int position, int lower, int upper, bool *skip_turn, int *sign) {
    // Strictly between the limits nothing is changed, so the sign chosen by the toggle command
    // stands.
    if (position <= lower) {
        *skip_turn = true;
        *sign = 1;
    } else if (position >= upper) {
        *skip_turn = true;
        *sign = -1;
    }
}

// Turns at a limit (unless the turn is skipped), then moves one step.
static void ahx_sweep_step(int *position, int lower, int upper, bool *skip_turn, int *sign) {
    // With limits 10 and 20 and a start at 5, the sweep climbs to 10, uses up the skip there and
    // goes on to 20, where it turns. Only equality is tested, so the position must move one unit
    // at a time.
    if (*position == lower || *position == upper) {
        if (*skip_turn) {
            *skip_turn = false;
        } else {
            *sign = -*sign;
        }
    }
    *position += *sign;
}

static void ahx_square_sweep(AhxVoice *voice) {
    voice->square_wait--;
    if (voice->square_wait > 0) return;
    if (voice->square_init) {
        voice->square_init = false;
        ahx_sweep_start(voice->square_position, voice->square_lower, voice->square_upper,
                        &voice->square_skip_turn, &voice->square_sign);
    }
    ahx_sweep_step(&voice->square_position, voice->square_lower, voice->square_upper,
                   &voice->square_skip_turn, &voice->square_sign);
    voice->square_changed = true;
    // A speed of 0 behaves like 1, since the wait is lowered before it is tested.
    voice->square_wait = voice->instrument != nullptr ? voice->instrument->square_speed : 0;
}

static void ahx_filter_sweep(AhxVoice *voice) {
    voice->filter_wait--;
    if (voice->filter_wait > 0) return;
    if (voice->filter_init) {
        voice->filter_init = false;
        ahx_sweep_start(voice->filter_position, voice->filter_lower, voice->filter_upper,
                        &voice->filter_skip_turn, &voice->filter_sign);
    }
    // Low speeds make several moves per frame: speed 0 makes 5, 1 makes 4, 2 makes 3. From 3 up it
    // is one move, and the wait below spaces the moves out: speed 10 moves on every 7th frame.
    int moves = voice->filter_speed < 3 ? 5 - voice->filter_speed : 1;
    for (int i = 0; i < moves; i++) {
        ahx_sweep_step(&voice->filter_position, voice->filter_lower, voice->filter_upper,
                       &voice->filter_skip_turn, &voice->filter_sign);
    }
    voice->new_waveform = true;
    voice->filter_wait = voice->filter_speed - 3 < 1 ? 1 : voice->filter_speed - 3;
}

static void ahx_advance_noise_seed(void) {
    int32_t seed = ahx_add(ahx_player.noise_seed, 0x222B98);
    // The right shift is signed, so this is a plain rotation only for seeds that are not negative;
    // for a negative seed the top byte becomes all ones. An unsigned shift would change the noise
    // sequence.
    uint32_t rotated = static_cast<uint32_t>(seed >> 8) | (static_cast<uint32_t>(seed) << 24);
    rotated = ((rotated + 0xBEFF3u) ^ 0x4Bu) - 0x1A4Fu;
    ahx_player.noise_seed = static_cast<int32_t>(rotated);
}

// The bank block of a filter position, kept inside the bank for positions past 1..63.
static int ahx_bank_block_offset(int filter_position) {
    // The offset is relative to the plain block that wave_sources points into: position 32 gives
    // 0, position 1 goes back 31 blocks to the bank's start, and 63 goes forward 31 to its last
    // block.
    return (ahx_clamp(filter_position, 1, 63) - 32) * AHX_WAVE_BLOCK_SIZE;
}

static void ahx_choose_source(AhxVoice *voice) {
    const int8_t *s = ahx_tables.wave_sources[voice->waveform];
    // The square is left out because its source is the voice's own buffer, which ahx_build_square
    // has already filled from the filtered block.
    if (voice->waveform != AHX_SQUARE) s += ahx_bank_block_offset(voice->filter_position);
    // Only triangle and sawtooth come in six lengths; wave_length must be 0 to 5 to index
    // wave_offsets.
    if (voice->waveform < AHX_SQUARE) s += wave_offsets[voice->wave_length];
    if (voice->waveform == AHX_NOISE) {
        // The mask gives even offsets up to 1278, which leaves 642 of the 1920 noise samples, so
        // the copy in ahx_set_audio must not be longer than that. The seed is shared, so each
        // noise voice moves it on for the next.
        s += ahx_player.noise_seed & 0x4FE;
        ahx_advance_noise_seed();
    }
    voice->source = s;
}

static void ahx_period(AhxVoice *voice) {
    int note = voice->playlist_note;
    // Playlist notes count from 1, so playlist note 1 plays the track note itself: 1 + 0 + 25 - 1
    // is note 25, period 856. A fixed note ignores transpose, track note and track slide.
    if (!voice->fixed_note) note += voice->transpose + voice->track_note - 1;
    int32_t period = period_table[ahx_clamp(note, 0, 60)];
    if (!voice->fixed_note) period = ahx_add(period, voice->slide_period);
    period = ahx_add(period, ahx_add(voice->playlist_slide_period, voice->vibrato_period));
    // These bounds are the table's own ends, notes 60 and 1. They also catch note 0, whose table
    // period is 0.
    voice->audio_period = ahx_clamp(period, 113, 3424);
}

static void ahx_volume(AhxVoice *voice) {
    // Each volume counts 64 as full, so every shift by 6 scales by one factor: envelope 80 with
    // note volume 32 gives 40. Clamping only at the end lets later factors bring a level above 64
    // back into range.
    int32_t volume = ahx_mul(voice->envelope >> 8, voice->note_volume) >> 6;
    volume = ahx_mul(volume, voice->instrument_volume) >> 6;
    volume = ahx_mul(volume, voice->track_volume) >> 6;
    volume = ahx_mul(volume, ahx_player.main_volume) >> 6;
    // Envelope levels above 64 and below 0 both occur in real songs.
    voice->audio_volume = ahx_clamp(volume, 0, 64);
}

// The order matters: a cut comes before the envelope it redirects, the playlist before the sweeps
// it switches, and the sweeps before the source is chosen. Period and volume come last to gather
// all changes of the frame.
void ahx_process_frame(int voice_index) {
    AhxVoice *voice = &ahx_voices[voice_index];
    if (voice->delay_on) {
        if (voice->delay_wait > 0) {
            voice->delay_wait--;
        } else {
            ahx_process_step(voice_index);
        }
    }
    if (voice->hard_cut_frames != 0) ahx_hard_cut_look_ahead(voice);
    if (voice->cut_on) ahx_note_cut(voice);
    ahx_envelope(voice);
    voice->note_volume =
        ahx_clamp(voice->note_volume + voice->volume_slide_up - voice->volume_slide_down, 0, 64);
    if (voice->slide_on) ahx_track_slide(voice);
    if (voice->vibrato_depth != 0) ahx_vibrato(voice);
    ahx_playlist(voice);
    if (voice->playlist_slide_on) {
        // Subtracting means that a positive speed (command 1) shortens the period and so raises
        // the pitch.
        voice->playlist_slide_period =
            ahx_sub(voice->playlist_slide_period, voice->playlist_slide_speed);
        if (voice->playlist_slide_period != 0) voice->period_changed = true;
    }
    if (voice->waveform == AHX_SQUARE && voice->square_on) ahx_square_sweep(voice);
    if (voice->filter_on) ahx_filter_sweep(voice);
    // Must precede ahx_choose_source, which reads the shared square pointer that this call sets
    // for the voice.
    if (voice->waveform == AHX_SQUARE || voice->square_changed) ahx_build_square(voice);
    // Noise takes a fresh place in the noise area on every frame.
    if (voice->waveform == AHX_NOISE) voice->new_waveform = true;
    if (voice->new_waveform) ahx_choose_source(voice);
    ahx_period(voice);
    ahx_volume(voice);
}
