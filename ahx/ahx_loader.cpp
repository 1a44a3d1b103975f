// Reads an AHX file into the song model: header checks, the information
// lines, then subsongs, positions, tracks and instruments with their names.
#include <stdlib.h>
#include <string.h>

#include "ahx/ahx_player.h"
#include "ahx/ahx_song.h"
#include "platform/console.h"
#include "platform/file_read.h"

// The song held by the codec. Written on the main thread by load and end only;
// the audio thread reads it while playing.
AhxSong ahx_song;
// Becomes true as soon as a header is accepted, before the body is read. ahx_load_song releases a
// song whose body fails, so once loading is over true means a complete model, which is what
// ahx_play relies on.
bool ahx_song_held = false;

// Stands in for any row outside the song. Its zeros start no note, no instrument and no command
// with an effect, so the sequencer needs no special case.
static const AhxStep ahx_empty_step = {0, 0, 0, 0};

// A cursor over the file. Every byte at or past the end reads as zero.
struct AhxReader {
    // Borrowed from the caller, who frees it after parsing; whatever the song keeps must be copied
    // out.
    const unsigned char *bytes;
    long length;
};

// The only bounds check for single bytes. A negative offset also reads as zero, so field readers
// may run over the end without checks of their own.
static int ahx_byte(const AhxReader &file, long offset) {
    return offset >= 0 && offset < file.length ? file.bytes[offset] : 0;
}

// High byte first: 0x01 0x2C reads as 300.
static int ahx_word(const AhxReader &file, long offset) {
    return (ahx_byte(file, offset) << 8) | ahx_byte(file, offset + 1);
}

// Copies the zero-terminated string at *cursor, never reading past the end of
// the file, and moves the cursor past it and its zero. Null when out of memory.
static char *ahx_take_name(const AhxReader &file, long *cursor) {
    // The start may already lie past the end, since it comes from an offset in the file. With a
    // length of 100 and a cursor of 120 the scan stops at once, the name is an empty string and
    // the cursor moves to 121.
    long start = *cursor;
    long end = start;
    while (end < file.length && file.bytes[end] != 0) end++;
    long size = end > start ? end - start : 0;
    char *name = static_cast<char *>(malloc(size + 1));
    if (name == nullptr) return nullptr;
    if (size > 0) memcpy(name, file.bytes + start, size);
    name[size] = 0;
    *cursor = (end > start ? end : start) + 1;
    return name;
}

static void *ahx_allocate_zeroed(long count, size_t size) {
    // A count of zero still asks for one element, because calloc may answer a zero-sized request
    // with null, which callers take for lack of memory. The zero fill also matters: pointers not
    // yet set are null, so ahx_release_song can free a half-built song.
    return calloc(count > 0 ? count : 1, size);
}

// Three bytes hold 6 bits of note, 6 of instrument, 4 of command and 8 of parameter, so the
// instrument number straddles the first two. 0x61 0x2C 0x20 gives note 24, instrument 18, command
// 0xC and parameter 0x20.
static void ahx_read_step(const AhxReader &file, long offset, AhxStep *step) {
    int b0 = ahx_byte(file, offset), b1 = ahx_byte(file, offset + 1);
    step->note = b0 >> 2;
    step->instrument = ((b0 & 0x03) << 4) | (b1 >> 4);
    step->command = b1 & 0x0F;
    step->parameter = ahx_byte(file, offset + 2);
}

static void ahx_read_instrument_header(const AhxReader &file, long at, AhxInstrument *ins) {
    int b1 = ahx_byte(file, at + 1), b12 = ahx_byte(file, at + 12), b14 = ahx_byte(file, at + 14);
    ins->volume = ahx_byte(file, at);
    // The speed has six bits in two places: the low five are the top of byte 1, the sixth is the
    // top bit of byte 12. With b1 = 0x1B and b12 = 0xA0 the speed is 3 + 32 = 35, the wave length
    // 3 and the lower filter limit 32.
    ins->filter_speed = ((b1 >> 3) & 0x1F) | ((b12 >> 2) & 0x20);
    ins->wave_length = b1 & 0x07;
    ins->attack_frames = ahx_byte(file, at + 2);
    ins->attack_volume = ahx_byte(file, at + 3);
    ins->decay_frames = ahx_byte(file, at + 4);
    ins->decay_volume = ahx_byte(file, at + 5);
    ins->sustain_frames = ahx_byte(file, at + 6);
    ins->release_frames = ahx_byte(file, at + 7);
    ins->release_volume = ahx_byte(file, at + 8);
    ins->filter_lower = b12 & 0x7F;
    ins->vibrato_delay = ahx_byte(file, at + 13);
    // One byte carries three fields: 0xB4 means release on, 3 hard cut frames and a vibrato depth
    // of 4.
    ins->hard_cut_release = b14 >> 7;
    ins->hard_cut_frames = (b14 >> 4) & 0x07;
    ins->vibrato_depth = b14 & 0x0F;
    ins->vibrato_speed = ahx_byte(file, at + 15);
    ins->square_lower = ahx_byte(file, at + 16);
    ins->square_upper = ahx_byte(file, at + 17);
    ins->square_speed = ahx_byte(file, at + 18);
    ins->filter_upper = ahx_byte(file, at + 19) & 0x3F;
    ins->playlist_speed = ahx_byte(file, at + 20);
    ins->playlist_length = ahx_byte(file, at + 21);
}

// Four bytes per entry, with the 3-bit waveform split across the first two. 0x29 0xD8 gives
// command[1] = 1, command[0] = 2, waveform 3, fixed 1 and note 24; the last two bytes are the
// parameters in order.
static void ahx_read_playlist_entry(const AhxReader &file, long at, AhxPlaylistEntry *entry) {
    int b0 = ahx_byte(file, at), b1 = ahx_byte(file, at + 1);
    entry->command[1] = b0 >> 5;
    entry->command[0] = (b0 >> 2) & 0x07;
    entry->waveform = ((b0 & 0x03) << 1) | (b1 >> 7);
    entry->fixed = (b1 >> 6) & 0x01;
    entry->note = b1 & 0x3F;
    entry->parameter[0] = ahx_byte(file, at + 2);
    entry->parameter[1] = ahx_byte(file, at + 3);
}

// Reads subsongs, positions, tracks and instruments from offset 14 on. False
// when the data ends early or memory runs out.
static bool ahx_parse_body(const AhxReader &file, long name_cursor) {
    AhxSong &song = ahx_song;
    // One offset runs through all four sections, each starting where the one before ended, so
    // their order and step sizes must match the file. The names lie elsewhere and have their own
    // cursor.
    long offset = AHX_HEADER_SIZE;

    song.subsong_starts = static_cast<int *>(ahx_allocate_zeroed(song.subsong_count, sizeof(int)));
    song.positions =
        static_cast<AhxPosition *>(ahx_allocate_zeroed(song.position_count, sizeof(AhxPosition)));
    // The header gives the highest track number, not a count, hence one more entry.
    song.tracks =
        static_cast<AhxStep **>(ahx_allocate_zeroed(song.highest_track + 1, sizeof(AhxStep *)));
    // Slot 0 stays unused so that the instrument numbers in steps, which count from 1, index the
    // array directly.
    song.instruments = static_cast<AhxInstrument *>(
        ahx_allocate_zeroed(song.instrument_count + 1, sizeof(AhxInstrument)));
    if (!song.subsong_starts || !song.positions || !song.tracks || !song.instruments) {
        console_printf("Error allocing\n");
        return false;
    }

    for (int i = 0; i < song.subsong_count; i++, offset += 2) {
        // Refuses only an item that begins beyond the end. One that begins exactly at the end, or
        // runs across it, is filled up with zeros by ahx_byte.
        if (offset > file.length) return false;
        song.subsong_starts[i] = ahx_word(file, offset);
    }

    for (int p = 0; p < song.position_count; p++) {
        for (int v = 0; v < AHX_VOICE_COUNT; v++, offset += 2) {
            if (offset > file.length) return false;
            song.positions[p].track[v] = ahx_byte(file, offset);
            // The transpose is signed: 0xFE means -2.
            song.positions[p].transpose[v] = static_cast<signed char>(ahx_byte(file, offset + 1));
        }
    }

    for (int t = 0; t <= song.highest_track; t++) {
        song.tracks[t] =
            static_cast<AhxStep *>(ahx_allocate_zeroed(song.track_length, sizeof(AhxStep)));
        if (song.tracks[t] == nullptr) {
            console_printf("Error allocing\n");
            return false;
        }
        // With the flag set, track 0 takes up no bytes in the file. Its steps stay zeroed and the
        // offset stays put, because track 1's data starts here.
        if (t == 0 && song.empty_track_zero) continue;
        for (int r = 0; r < song.track_length; r++, offset += 3) {
            if (offset > file.length) return false;
            ahx_read_step(file, offset, &song.tracks[t][r]);
        }
    }

    for (int i = 1; i <= song.instrument_count; i++) {
        AhxInstrument *ins = &song.instruments[i];
        // Names follow the title in instrument order, so one must be taken for each instrument,
        // even an empty one, to keep the cursor in line.
        ins->name = ahx_take_name(file, &name_cursor);
        if (ins->name == nullptr) {
            console_printf("Error allocing\n");
            return false;
        }
        if (offset > file.length) return false;
        // Has to come before the playlist is allocated, since it supplies playlist_length.
        ahx_read_instrument_header(file, offset, ins);
        offset += AHX_INSTRUMENT_HEADER_SIZE;
        ins->playlist = static_cast<AhxPlaylistEntry *>(
            ahx_allocate_zeroed(ins->playlist_length, sizeof(AhxPlaylistEntry)));
        if (ins->playlist == nullptr) {
            console_printf("Error allocing\n");
            return false;
        }
        for (int e = 0; e < ins->playlist_length; e++, offset += 4) {
            if (offset > file.length) return false;
            ahx_read_playlist_entry(file, offset, &ins->playlist[e]);
        }
    }
    return true;
}

bool ahx_parse_song(const unsigned char *bytes, int length) {
    // The old song goes before the new data is checked, so a refused file leaves no song held.
    ahx_release_song();
    AhxReader file = {bytes, length};
    // The length test also protects the direct indexing of the header bytes below, which does not
    // go through ahx_byte.
    if (length < AHX_HEADER_SIZE || length == 65536 || length > AHX_FILE_LIMIT) return false;
    if (bytes[0] != 'T' || bytes[1] != 'H' || bytes[2] != 'X') return false;
    if (bytes[3] >= 2) return false;

    AhxSong &song = ahx_song;
    ahx_song_held = true;  // from here on a partial model is released by the caller
    song.version = bytes[3];
    // The word at offset 4 locates the strings. Taking the title leaves the cursor on the first
    // instrument's name, where ahx_parse_body goes on.
    long name_cursor = ahx_word(file, 4);
    song.title = ahx_take_name(file, &name_cursor);
    if (song.title == nullptr) {
        console_printf("Error allocing\n");
        return false;
    }

    // Byte 6 packs three things: bit 7 the empty track flag, bits 5 and 6 the speed less one, the
    // low four the top of the position count. 0xA1 followed by 0x2C means track 0 is empty, speed
    // 2 and 300 positions.
    int flags = bytes[6];
    song.empty_track_zero = (flags & 0x80) != 0;
    song.speed_multiplier = ((flags >> 5) & 0x03) + 1;
    song.position_count = ((flags & 0x0F) << 8) | bytes[7];
    song.restart_position = ahx_word(file, 8);
    song.track_length = bytes[10];
    song.highest_track = bytes[11];
    song.instrument_count = bytes[12];
    song.subsong_count = bytes[13];

    console_printf("\nname length = %d\n", static_cast<int>(strlen(song.title)) + 1);
    console_printf("playing: %s\n", song.title);
    console_printf("subsongs = %d\n", song.subsong_count);
    console_printf("Positions = %d\n", song.position_count);
    console_printf("Tracks = %d\n", song.highest_track + 1);

    return ahx_parse_body(file, name_cursor);
}

// Works on a partial song and can be repeated: free ignores null, and the final reset clears the
// pointers and counts. That reset must come last, as the loops need the counts to find the inner
// blocks.
void ahx_release_song(void) {
    AhxSong &song = ahx_song;
    if (song.instruments != nullptr) {
        for (int i = 1; i <= song.instrument_count; i++) {
            free(song.instruments[i].playlist);
            free(song.instruments[i].name);
        }
    }
    free(song.instruments);
    if (song.tracks != nullptr) {
        for (int t = 0; t <= song.highest_track; t++) free(song.tracks[t]);
    }
    free(song.tracks);
    free(song.positions);
    free(song.subsong_starts);
    free(song.title);
    song = AhxSong{};
    ahx_song_held = false;
}

int ahx_load_song(const char *path) {
    // Cleared before the file is opened, so ahx_at_end stops reporting the previous song's end
    // even if this load fails.
    ahx_player.song_ended.store(false, std::memory_order_relaxed);
    // Too large is refused before anything is read, as the parser refuses it
    // (twice what the format can count), saying why; the parser may look a
    // few bytes past the end.
    const FileReadOptions options = {AHX_FILE_LIMIT, 8, true};
    FileBlock file;
    FileReadResult result = read_whole_file(path, options, &file);
    if (result == FILE_READ_NO_MEMORY) console_printf("Error allocing\n");
    if (result == FILE_READ_TOO_LARGE)
        console_printf("File too large for an AHX song (%d bytes at most)\n", AHX_FILE_LIMIT);
    if (result != FILE_READ_OK) return 0;
    bool parsed = ahx_parse_song(file.data, static_cast<int>(file.size));
    // The file block is no longer needed whether or not parsing succeeded, as the model holds only
    // its own copies.
    free(file.data);
    if (!parsed) {
        ahx_release_song();
        return 0;
    }
    return 1;
}

// Never returns null: a track or row outside the song gives the shared empty step, so the caller
// can dereference the result directly.
const AhxStep *ahx_song_step(int track, int row) {
    const AhxSong &song = ahx_song;
    if (track < 0 || track > song.highest_track || song.tracks == nullptr) return &ahx_empty_step;
    if (row < 0 || row >= song.track_length) return &ahx_empty_step;
    return &song.tracks[track][row];
}

// Null for a position outside the list; ahx_process_step then plays an empty step. The pointer is
// good only until the song is released.
const AhxPosition *ahx_song_position(int position) {
    const AhxSong &song = ahx_song;
    if (position < 0 || position >= song.position_count || song.positions == nullptr) {
        return nullptr;
    }
    return &song.positions[position];
}

// Null for number 0, which is how a step without an instrument reads, and for numbers above the
// song's count. The caller then leaves the voice's instrument running.
const AhxInstrument *ahx_song_instrument(int number) {
    const AhxSong &song = ahx_song;
    if (number < 1 || number > song.instrument_count || song.instruments == nullptr) {
        return nullptr;
    }
    return &song.instruments[number];
}
