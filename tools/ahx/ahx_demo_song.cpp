/*
 * Composes a short four-voice song in an AhxSongBuilder and returns it unserialised. The helpers
 * fill in playlist lines, envelopes and whole instruments; ahx_demo_song registers these, writes
 * the notes into numbered tracks and then strings the tracks together as positions. Voices 0 to 3
 * carry bass, arpeggio, lead and drums. Tracks refer to instruments by number, and positions refer
 * to tracks by number, so the order in which things are added matters.
 */
#include "ahx_demo_song.h"

namespace {

// Numbers start at 1 because add_instrument returns the count after adding. They must follow the
// order of the add_instrument calls in ahx_demo_song, which ignores the returned numbers.
enum { BASS = 1, MAJOR_ARP, MINOR_ARP, LEAD, KICK, HAT, SNARE };

AhxBuildLine demo_line(int waveform, int note, int fixed = 0) {
    AhxBuildLine line;
    line.waveform = waveform;
    line.note = note;
    line.fixed = fixed;
    return line;
}

// The shared envelope shape: one frame up to peak, a decay to decay_volume, a sustain, then a
// release down to 0.
AhxBuildInstrument demo_envelope(const char *name, int volume, int wave_length, int peak,
                                 int decay_frames, int decay_volume, int sustain_frames,
                                 int release_frames) {
    AhxBuildInstrument ins;
    ins.name = name;
    ins.volume = volume;
    ins.wave_length = wave_length;
    ins.attack_frames = 1;
    ins.attack_volume = peak;
    ins.decay_frames = decay_frames;
    ins.decay_volume = decay_volume;
    ins.sustain_frames = sustain_frames;
    ins.release_frames = release_frames;
    ins.release_volume = 0;
    return ins;
}

// Sawtooth whose low-pass filter sweeps slowly down and up.
AhxBuildInstrument demo_bass() {
    AhxBuildInstrument ins = demo_envelope("bass", 64, 3, 64, 10, 40, 6, 16);
    ins.filter_lower = 12;
    ins.filter_upper = 31;
    ins.filter_speed = 6;
    AhxBuildLine line = demo_line(2, 1);
    line.command[0] = 4;
    line.parameter[0] = 0x10;  // filter sweep on
    ins.playlist = {line};
    return ins;
}

// Triangle arpeggio over a chord, two frames a note, looping.
AhxBuildInstrument demo_arp(const char *name, int third) {
    AhxBuildInstrument ins = demo_envelope(name, 40, 2, 48, 20, 28, 30, 40);
    ins.playlist_speed = 2;
    // Notes count from 1 as the root, so a semitone distance is the value minus 1. With third = 4
    // the lines are 1, 5, 8, 13: root, major third, fifth and octave; third = 3 gives 4 for the
    // minor third. One round takes 4 * 2 = 8 frames.
    ins.playlist = {demo_line(1, 1), demo_line(0, 1 + third), demo_line(0, 8), demo_line(0, 13)};
    ins.playlist[3].command[0] = 5;  // back to the first line
    return ins;
}

// Square with a slow width sweep and a late vibrato.
AhxBuildInstrument demo_lead() {
    AhxBuildInstrument ins = demo_envelope("lead", 52, 2, 64, 6, 44, 6, 14);
    ins.square_lower = 0x20;
    ins.square_upper = 0x70;
    ins.square_speed = 3;
    ins.vibrato_delay = 12;
    ins.vibrato_depth = 3;
    ins.vibrato_speed = 6;
    AhxBuildLine line = demo_line(3, 1);
    // The starting width 0x40 lies between square_lower and square_upper, so the sweep begins
    // inside its range.
    line.command[0] = 3;
    line.parameter[0] = 0x40;  // width 8 of 16
    line.command[1] = 4;       // width sweep on
    ins.playlist = {line};
    return ins;
}

AhxBuildInstrument demo_kick() {
    AhxBuildInstrument ins = demo_envelope("kick", 64, 4, 64, 7, 0, 0, 0);
    // Note 25 is what ahx_note gives for "C-3". The envelope reaches 0 after 1 + 7 frames and has
    // no sustain or release.
    AhxBuildLine line = demo_line(1, 25, 1);
    line.command[0] = 2;
    line.parameter[0] = 48;  // period rises: the pitch falls
    ins.playlist = {line};
    return ins;
}

// A drum with no sustain or release, so decay_frames sets its length: 1 + 3 frames for the hat, 1
// + 8 for the snare.
AhxBuildInstrument demo_noise(const char *name, int peak, int decay_frames, int note) {
    AhxBuildInstrument ins = demo_envelope(name, 64, 0, peak, decay_frames, 0, 0, 0);
    ins.playlist = {demo_line(4, note, 1)};
    return ins;
}

// Steps given as row and note name, all with one instrument.
void demo_notes(AhxSongBuilder &song, int track, int instrument,
                std::initializer_list<std::pair<int, const char *>> notes) {
    // Replaces the whole step, so a later list for the same track wins where rows coincide. A
    // misspelt note name isn't reported; it is stored as note 0.
    for (const auto &note : notes)
        song.step(track, note.first) = {ahx_note(note.second), instrument, 0, 0};
}

}  // namespace

AhxSongBuilder ahx_demo_song(void) {
    AhxSongBuilder song;
    song.title = "Sonavel - Sunny Loop";
    song.version = 1;
    // Must be set before the first track is added, because add_track sizes new tracks by it.
    song.track_length = 16;
    song.restart_position = 4;
    song.add_instrument(demo_bass());
    song.add_instrument(demo_arp("major arp", 4));
    song.add_instrument(demo_arp("minor arp", 3));
    song.add_instrument(demo_lead());
    song.add_instrument(demo_kick());
    song.add_instrument(demo_noise("hat", 28, 3, 60));
    song.add_instrument(demo_noise("snare", 56, 8, 44));

    song.add_track();  // track 0: silence
    demo_notes(song, 1, BASS,
               {{0, "C-2"},
                {2, "C-3"},
                {4, "C-2"},
                {6, "C-3"},
                {8, "C-2"},
                {10, "C-3"},
                {12, "G-2"},
                {14, "C-3"}});
    demo_notes(song, 2, MAJOR_ARP, {{0, "C-3"}, {8, "C-3"}});
    demo_notes(song, 3, MINOR_ARP, {{0, "C-3"}, {8, "C-3"}});
    demo_notes(
        song, 4, LEAD,
        {{0, "E-3"}, {2, "G-3"}, {4, "C-4"}, {6, "B-3"}, {8, "G-3"}, {12, "E-3"}, {14, "D-3"}});
    demo_notes(
        song, 5, LEAD,
        {{0, "C-3"}, {2, "E-3"}, {4, "A-3"}, {6, "G-3"}, {8, "E-3"}, {12, "C-3"}, {14, "D-3"}});
    demo_notes(
        song, 6, LEAD,
        {{0, "A-2"}, {2, "C-3"}, {4, "F-3"}, {6, "E-3"}, {8, "C-3"}, {12, "A-2"}, {14, "C-3"}});
    demo_notes(
        song, 7, LEAD,
        {{0, "B-2"}, {2, "D-3"}, {4, "G-3"}, {6, "F-3"}, {8, "D-3"}, {12, "B-2"}, {14, "D-3"}});
    // The three drums share one track. Their rows don't overlap, so none of these calls overwrites
    // another's steps.
    demo_notes(song, 8, KICK, {{0, "C-3"}, {8, "C-3"}, {10, "C-3"}});
    demo_notes(song, 8, SNARE, {{4, "C-3"}, {12, "C-3"}});
    demo_notes(song, 8, HAT, {{2, "C-3"}, {6, "C-3"}, {14, "C-3"}});

    // Chords C, Am, F, G by transposing the bass and the arpeggio; the lead
    // joins from the fifth position on, and the loop restarts there.
    const int roots[4] = {0, -3, 5, -5};
    const int arps[4] = {2, 3, 2, 2};
    for (int pass = 0; pass < 3; pass++) {
        for (int chord = 0; chord < 4; chord++) {
            // The lead tracks 4 to 7 are already written to fit their chords, so voice 2 isn't
            // moved by roots. The last pass lifts it an octave: its highest note, C-4 or 37,
            // becomes 49, still within the 60 notes ahx_note can name.
            AhxSongBuilder::Position &p =
                song.add_position(1, arps[chord], pass == 0 ? 0 : 4 + chord, 8);
            p.transpose[0] = roots[chord];
            p.transpose[1] = roots[chord];
            p.transpose[2] = pass == 2 ? 12 : 0;
        }
    }
    return song;
}
