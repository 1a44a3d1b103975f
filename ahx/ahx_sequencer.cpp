// Subsong start and the processing of one voice's step when a row begins:
// the track commands, the instrument start and the envelope set-up.
#include "ahx/ahx_player.h"
#include "ahx/ahx_tables.h"

// The sequencer and voices; see ahx_player.h for which thread writes them.
AhxPlayer ahx_player;
AhxVoice ahx_voices[AHX_VOICE_COUNT];

static int ahx_clamp(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

// An index of 1 or more looks up its first position in subsong_starts, so subsong 1 uses entry 0.
// An index above the count returns before anything is changed. The caller must make sure that no
// fill is rendering, since all sequencer and voice state is rewritten here.
int ahx_start_subsong(int index) {
    const AhxSong &song = ahx_song;
    AhxPlayer &p = ahx_player;
    if (index > song.subsong_count) return 0;
    p.position = index == 0 ? 0 : song.subsong_starts[index - 1];
    p.jump_position = 0;
    p.jump_pending = false;
    p.jump_by_command = false;
    // Clear first, then mark the start, so that a later jump back to the first position is
    // recognised as a repeat.
    for (uint32_t &word : p.played) word = 0;
    ahx_mark_played(p.position);
    p.main_volume = 64;
    p.row = 0;
    p.jump_row = 0;
    p.tempo = 6;
    p.row_wait = 0;
    p.position_changed = true;
    for (AhxVoice &voice : ahx_voices) {
        // Clears the voice's pointers along with its counters, so no voice still refers to an
        // instrument of a song that has been released.
        voice = AhxVoice{};
        // Set here because starting an instrument does not touch the track volume; left at zero it
        // would stay there until a volume command.
        voice.track_volume = 64;
    }
    // Published now so that the time text shows the new start before the first tick has run.
    p.shown_position.store(p.position, std::memory_order_relaxed);
    p.shown_row.store(p.row, std::memory_order_relaxed);
    return 1;
}

// (target - start) * 256 / frames, or 0 for a stage of no frames.
static int ahx_envelope_delta(int start, int target, int frames) {
    // Levels are kept times 256 so that slow stages still move. Rising from 0 to 64 in 10 frames
    // gives 16384 / 10 = 1638 a frame, rounded toward zero, which adds up to 16380, slightly short
    // of the target; falling from 64 to 32 in 4 frames gives -2048.
    return frames != 0 ? ((target - start) * 256) / frames : 0;
}

// Each stage starts from the level the one before aims at, and sustain has no delta, so release
// starts from the decay volume. The frame counts are copied into the voice because the instrument
// is shared and read-only. voice->instrument must be set beforehand.
void ahx_start_envelope(AhxVoice *voice) {
    const AhxInstrument *ins = voice->instrument;
    voice->attack_frames = ins->attack_frames;
    voice->attack_delta = ahx_envelope_delta(0, ins->attack_volume, ins->attack_frames);
    voice->decay_frames = ins->decay_frames;
    voice->decay_delta =
        ahx_envelope_delta(ins->attack_volume, ins->decay_volume, ins->decay_frames);
    voice->sustain_frames = ins->sustain_frames;
    voice->release_frames = ins->release_frames;
    voice->release_delta =
        ahx_envelope_delta(ins->decay_volume, ins->release_volume, ins->release_frames);
}

// Resets what belongs to the instrument: envelope, slide offset, vibrato, square, filter and
// playlist. The track note and track volume carry over, so a step with an instrument but no note
// keeps its pitch.
static void ahx_start_instrument(AhxVoice *voice, const AhxInstrument *ins) {
    voice->instrument_volume = 64;
    voice->slide_limit = voice->slide_period = voice->slide_speed = 0;
    voice->envelope = 0;
    voice->instrument = ins;
    ahx_start_envelope(voice);
    // The file's field has three bits and can hold 6 or 7; the cap keeps the shifts by 5 -
    // wave_length from going negative.
    voice->wave_length = ins->wave_length > 5 ? 5 : ins->wave_length;
    voice->note_volume = ins->volume;
    voice->vibrato_delay = ins->vibrato_delay;
    voice->vibrato_depth = ins->vibrato_depth;
    voice->vibrato_speed = ins->vibrato_speed;
    voice->vibrato_position = 0;
    voice->vibrato_period = 0;
    voice->hard_cut_release = ins->hard_cut_release != 0;
    voice->hard_cut_frames = ins->hard_cut_frames;
    voice->square_skip_turn = false;
    voice->skip_square_init = false;
    voice->square_on = false;
    voice->square_wait = 0;
    // The limits are stored for the longest wave and scaled down to this one, then put in order.
    // At wave length 3 the shift is 2, so limits of 200 and 32 become a range of 8 to 50.
    int shift = 5 - voice->wave_length;
    int a = ins->square_lower >> shift, b = ins->square_upper >> shift;
    voice->square_lower = a < b ? a : b;
    voice->square_upper = a < b ? b : a;
    voice->filter_on = false;
    voice->filter_wait = 0;
    voice->filter_skip_turn = false;
    voice->filter_speed = ins->filter_speed;
    // The file may give the limits in either order; from here on lower is not above upper.
    voice->filter_lower =
        ins->filter_lower < ins->filter_upper ? ins->filter_lower : ins->filter_upper;
    voice->filter_upper =
        ins->filter_lower < ins->filter_upper ? ins->filter_upper : ins->filter_lower;
    voice->filter_position = 32;
    voice->playlist_position = voice->playlist_wait = 0;
    voice->playlist_speed = ins->playlist_speed;
}

// The period of a note for the tone portamento; notes above the table read its last entry.
static int ahx_portamento_period(int note) {
    return period_table[ahx_clamp(note, 0, 60)];
}

// Commands that act before the instrument start: jumps, breaks, cut, delay,
// tempo. False when a note delay holds the rest of the step back.
static bool ahx_first_commands(AhxVoice *voice, const AhxStep &step) {
    AhxPlayer &p = ahx_player;
    int hi = step.parameter >> 4, lo = step.parameter & 0x0F;
    switch (step.command) {
        case 0x0:
            // Supplies the hundreds for a later position jump, whose own parameter has only two
            // digits. Nothing jumps until jump_pending is set.
            if (lo >= 1 && lo <= 9) p.jump_position = lo;
            break;
        case 0x5:
        case 0xA:
            voice->volume_slide_down = lo;
            voice->volume_slide_up = hi;
            break;
        case 0xB:
            // The parameter is two decimal digits, and whatever jump_position already holds counts
            // as hundreds: after 2 from command 0x0, a parameter of 0x34 gives position 234.
            p.jump_position = ahx_add(ahx_mul(p.jump_position, 100), hi * 10 + lo);
            p.jump_pending = true;
            p.jump_by_command = true;
            break;
        case 0xD:
            p.jump_position = ahx_add(p.position, 1);
            // The row is written in decimal digits, so 0x16 means row 16, not 22. A row beyond the
            // track falls back to 0.
            p.jump_row = hi * 10 + lo;
            if (p.jump_row >= ahx_song.track_length) p.jump_row = 0;
            p.jump_pending = true;
            p.jump_by_command = false;
            break;
        case 0xE:
            // A cut at or after the row's last tick is ignored. At tempo 6, values 1 to 5 arm it;
            // 0 stores the wait but does not switch the cut on.
            if (hi == 0xC && lo < p.tempo) {
                voice->cut_wait = lo;
                if (lo != 0) {
                    voice->cut_on = true;
                    voice->hard_cut_release = false;
                }
            } else if (hi == 0xD) {
                // The delayed step passes through here twice. The first pass arms the wait and
                // returns false, so no instrument or note starts; the second finds delay_on set,
                // clears it and lets the rest of the step run. A delay of 0, or one not below the
                // tempo, does not hold the step back.
                if (voice->delay_on) {
                    voice->delay_on = false;
                } else if (lo < p.tempo) {
                    voice->delay_wait = lo;
                    if (lo != 0) {
                        voice->delay_on = true;
                        return false;
                    }
                }
            }
            break;
        case 0xF:
            p.tempo = step.parameter;
            break;
        default:
            break;
    }
    return true;
}

// Commands that take or hold the step's note: portamento, square position,
// everything else takes the note.
static void ahx_note_commands(AhxVoice *voice, const AhxStep &step) {
    switch (step.command) {
        case 0x3:
        case 0x5:
            if (step.parameter != 0) voice->slide_speed = step.parameter;
            if (step.note != 0) {
                // The limit is the target's distance from the track note's period, the same
                // measure as slide_period. With periods of 400 now and 300 wanted, d is 100 and
                // the limit -100; if slide_period is already -100 the target is reached and the
                // limit is left alone.
                int d = ahx_portamento_period(voice->track_note) - ahx_portamento_period(step.note);
                if (ahx_add(voice->slide_period, d) != 0) voice->slide_limit = -d;
            }
            voice->slide_on = true;
            voice->slide_to_limit = true;
            // Leaves before the note is taken: the track note remains the base that the slide is
            // measured from.
            return;
        case 0x9:
            // Scaled like the square limits, so 0x40 at wave length 3 is position 16. This must
            // run after the instrument start, which sets the wave length and clears
            // skip_square_init.
            voice->square_position = step.parameter >> (5 - voice->wave_length);
            voice->square_changed = true;
            voice->skip_square_init = true;
            break;
        default:
            break;
    }
    if (step.note != 0) {
        voice->track_note = step.note;
        voice->period_changed = true;
    }
}

// The track volume command: parameters 0x00-0x40 set the note volume,
// 0x50-0x90 the track volume of all voices, 0xA0-0xE0 this voice's.
static void ahx_volume_command(int voice, int parameter) {
    int p = parameter;
    if (p <= 64) {
        ahx_voices[voice].note_volume = p;
        return;
    }
    // Each range is moved down to start at 0: 0x70 becomes 32 for all voices, while 0xC0 becomes
    // 112, then 32 for this voice alone. Values in the gaps, 0x41 to 0x4F and 0x91 to 0x9F, and
    // those above 0xE0 change nothing.
    p -= 0x50;
    if (p >= 0 && p <= 64) {
        for (AhxVoice &each : ahx_voices) each.track_volume = p;
    } else if (p > 64) {
        p -= 0x50;
        if (p >= 0 && p <= 64) ahx_voices[voice].track_volume = p;
    }
}

// These commands must follow the instrument start, which would otherwise overwrite the slide,
// vibrato depth and note volume they set.
static void ahx_last_commands(int voice_index, const AhxStep &step) {
    AhxVoice *voice = &ahx_voices[voice_index];
    int hi = step.parameter >> 4, lo = step.parameter & 0x0F;
    switch (step.command) {
        case 0x1:
            // A negative speed shrinks the period, and a shorter period is read faster by the
            // mixer, so this slides the pitch up; command 0x2 slides it down.
            voice->slide_speed = -step.parameter;
            voice->slide_on = true;
            voice->slide_to_limit = false;
            break;
        case 0x2:
            voice->slide_speed = step.parameter;
            voice->slide_on = true;
            voice->slide_to_limit = false;
            break;
        case 0xC:
            ahx_volume_command(voice_index, step.parameter);
            break;
        case 0xE:
            if (hi == 0x1) {
                voice->slide_period = -lo;
                voice->period_changed = true;
            } else if (hi == 0x2) {
                voice->slide_period = lo;
                voice->period_changed = true;
            } else if (hi == 0x4) {
                voice->vibrato_depth = lo;
            } else if (hi == 0xA) {
                // The note volume stays within 0 to 64: 60 raised by 8 stops at 64, and the
                // lowering below stops at 0.
                voice->note_volume = voice->note_volume + lo > 64 ? 64 : voice->note_volume + lo;
            } else if (hi == 0xB) {
                voice->note_volume = voice->note_volume - lo < 0 ? 0 : voice->note_volume - lo;
            }
            break;
        default:
            break;
    }
}

void ahx_process_step(int voice_index) {
    AhxVoice *voice = &ahx_voices[voice_index];
    // Volume slides last only for the step that asks for them, so they are cleared before the
    // commands are read.
    voice->volume_slide_up = voice->volume_slide_down = 0;
    const AhxPosition *position = ahx_song_position(ahx_player.position);
    const AhxStep &step = position != nullptr
                              ? *ahx_song_step(position->track[voice_index], ahx_player.row)
                              : *ahx_song_step(-1, 0);
    // A delayed step ends here with the old note and instrument still sounding; it must be
    // processed again when the delay runs out.
    if (!ahx_first_commands(voice, step)) return;
    const AhxInstrument *ins = ahx_song_instrument(step.instrument);
    if (ins != nullptr) ahx_start_instrument(voice, ins);
    // Sliding also needs a command on every step, but slide_period is kept, so the pitch stays
    // where the slide left it unless an instrument starts.
    voice->slide_on = false;
    ahx_note_commands(voice, step);
    ahx_last_commands(voice_index, step);
}
