/*
 * Brings the AHX player into a known state and steps it for the tests. The codec's init runs once
 * a process; after that a song goes from builder to file bytes to ahx_parse_song, is started as
 * subsong 0 and advances by explicit ticks. The player, voices and mixer are globals, so what one
 * test leaves there is still present for the next.
 */
#include "ahx_test_support.h"

#include <gtest/gtest.h>
#include <string.h>

#include "ahx/ahx_entry.h"
#include "ahx/ahx_mixer.h"
#include "shell/codec_registry.h"
#include "support/codec_driver.h"

void ahx_test_capture_console(void) {
    fixtures::console_printed();
}

void ahx_test_prepare(void) {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    ahx_test_capture_console();
    PlayerCodec record;
    fill_ahx_codec(&record);
    record.init(0);
}

std::string ahx_test_take_console_text(void) {
    std::string text;
    text.swap(fixtures::console_printed());
    return text;
}

bool ahx_test_parse(const std::vector<uint8_t> &bytes) {
    ahx_test_prepare();
    std::vector<uint8_t> buffer(bytes);
    // The zeros are only padding: the parser is given the length without them.
    buffer.resize(bytes.size() + 8, 0);
    bool parsed = ahx_parse_song(buffer.data(), static_cast<int>(bytes.size()));
    if (!parsed) ahx_release_song();
    return parsed;
}

void ahx_test_start(const AhxSongBuilder &song) {
    ASSERT_TRUE(ahx_test_parse(song.bytes()));
    ahx_player.song_ended.store(false);  // as loading a song does
    ASSERT_EQ(ahx_start_subsong(0), 1);
}

void ahx_test_ticks(int n) {
    for (int i = 0; i < n; i++) ahx_tick();
}

AhxSongBuilder ahx_test_one_note_song(const AhxBuildInstrument &instrument) {
    AhxSongBuilder song;
    song.add_track();
    int track = song.add_track();
    int number = song.add_instrument(instrument);
    // The track added first stays empty and serves the three silent voices; only the second one
    // gets a note.
    song.step(track, 0) = {ahx_note("C-3"), number, 0, 0};
    song.add_position(track, 0, 0, 0);
    return song;
}

AhxBuildInstrument ahx_test_tone(int waveform) {
    AhxBuildInstrument ins;
    AhxBuildLine line;
    line.waveform = waveform;
    line.note = 1;
    ins.playlist = {line};
    return ins;
}

void ahx_test_fresh_run_state(void) {
    memset(ahx_mixer.mix_position, 0, sizeof ahx_mixer.mix_position);
    ahx_player.noise_seed = 0;
}
