// The library's operations and the effects, on songs from the YM writer.
#include "ym/ym_music.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "ym/ym_player.h"
#include "ym_signal.h"
#include "ym_stress.h"
#include "ym_writer.h"

namespace {

struct MusicDeleter {
    void operator()(YmMusic *music) const { ym_music_destroy(music); }
};
using Music = std::unique_ptr<YmMusic, MusicDeleter>;

Music load(const std::vector<uint8_t> &bytes) {
    Music music(ym_music_create(YM_TEST_RATE));
    EXPECT_TRUE(music != nullptr);
    EXPECT_TRUE(ym_music_load_memory(music.get(), bytes.data(), bytes.size(), "t.ym"));
    return music;
}

// A song of `frames` frames with a 440 Hz tone on voice A.
YmWriterSong tone_song(int frames, uint32_t rate = 50) {
    YmWriterSong w;
    w.frame_rate = rate;
    for (int f = 0; f < frames; f++) {
        YmFrame r = ym_frame_silent();
        ym_frame_set_tone(&r, 0, 284);
        r[7] = 0x3E;
        r[8] = 15;
        w.frames.push_back(r);
    }
    return w;
}

// Renders until compute answers false (at most `limit` samples); returns the
// samples of the blocks that answered true.
std::vector<int16_t> render_to_end(YmMusic *music, size_t block, size_t limit) {
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(block);
    while (out.size() < limit && ym_music_compute(music, buffer.data(), block))
        out.insert(out.end(), buffer.begin(), buffer.end());
    return out;
}

size_t last_sound(const std::vector<int16_t> &samples) {
    size_t last = 0;
    for (size_t i = 0; i < samples.size(); i++)
        if (samples[i] != 0) last = i + 1;
    return last;
}

TEST(YmMusic, SongEndsAfterItsLastFrameWithLoopOff) {
    // 112 frames at 56 Hz: 2 s, 787.5 samples a frame, so the fraction must
    // be carried for the end to come at sample 88200.
    Music music = load(ym_writer_build(tone_song(112, 56)));
    YmMusicInfo info;
    ym_music_get_info(music.get(), &info);
    EXPECT_EQ(info.duration_seconds, 2);
    ym_music_play(music.get());
    std::vector<int16_t> out = render_to_end(music.get(), 1000, 200000);
    EXPECT_EQ(out.size(), 89000u);  // the block holding the end still answers true
    EXPECT_NE(out[88199], 0);
    EXPECT_TRUE(std::all_of(out.begin() + 88200, out.end(), [](int16_t s) { return s == 0; }));
    // Over: silence and false from now on.
    std::vector<int16_t> after(1000, 1);
    EXPECT_FALSE(ym_music_compute(music.get(), after.data(), after.size()));
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(ym_music_position_ms(music.get()), 111u * 1000 / 56);
}

TEST(YmMusic, LoopModeRestartsAtTheLoopFrame) {
    YmWriterSong w = tone_song(50);
    w.loop_frame = 25;
    Music music = load(ym_writer_build(w));
    ym_music_set_loop_mode(music.get(), true);
    ym_music_play(music.get());
    std::vector<int16_t> block(882 * 60);
    EXPECT_TRUE(ym_music_compute(music.get(), block.data(), block.size()));
    // Frame 59 of the playing order is frame 25 + 9 of the song.
    EXPECT_EQ(ym_music_position_ms(music.get()), 34u * 20);
}

// Every kind reports its end once it has reached it, with looping on too,
// where the sound goes on; a stop (back to the start) clears it.
TEST(YmMusic, EndIsReportedOnceReachedWithLoopOnOrOff) {
    std::vector<int8_t> wave(4000, 50);
    std::vector<std::vector<YmWriterTrackerCell>> frames(50, {{0, 127, 8000}});
    struct Case {
        const char *kind;
        std::vector<uint8_t> bytes;
        size_t samples;  // to the end
    } cases[] = {
        {"registers", ym_writer_build(tone_song(50)), 882 * 50},
        {"mix", ym_writer_build_mix(wave, {{0, 4000, 2, 8000}}, "Mix"), 44100},
        {"tracker", ym_writer_build_tracker({wave}, frames), 882 * 50},
    };
    for (const Case &c : cases) {
        for (bool loop : {false, true}) {
            SCOPED_TRACE(std::string(c.kind) + (loop ? " looping" : ""));
            Music music = load(c.bytes);
            ym_music_set_loop_mode(music.get(), loop);
            ym_music_play(music.get());
            std::vector<int16_t> out(c.samples - 10);
            ym_music_compute(music.get(), out.data(), out.size());
            EXPECT_FALSE(ym_music_has_ended(music.get()));
            out.assign(100, 0);
            EXPECT_EQ(ym_music_compute(music.get(), out.data(), out.size()), true);
            EXPECT_TRUE(ym_music_has_ended(music.get()));
            EXPECT_EQ(out[50] != 0, loop) << "looping goes on, else silence";
            ym_music_stop(music.get());
            EXPECT_FALSE(ym_music_has_ended(music.get()));
        }
    }
}

TEST(YmMusic, PausedUntilPlayAndStopRewinds) {
    Music music = load(ym_writer_build(tone_song(100)));
    std::vector<int16_t> block(4410, 1);
    EXPECT_TRUE(ym_music_compute(music.get(), block.data(), block.size()));
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(ym_music_position_ms(music.get()), 0u);

    ym_music_play(music.get());
    ym_music_compute(music.get(), block.data(), block.size());
    EXPECT_GT(ym_ac_rms(block.data() + 1000, 3000), 1000.0);
    EXPECT_EQ(ym_music_position_ms(music.get()), 80u);  // inside frame 4

    ym_music_stop(music.get());
    EXPECT_EQ(ym_music_position_ms(music.get()), 0u);
    EXPECT_TRUE(ym_music_compute(music.get(), block.data(), block.size()));
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](int16_t s) { return s == 0; }));
}

TEST(YmMusic, NothingLoadedAnswersFalse) {
    Music music(ym_music_create(YM_TEST_RATE));
    std::vector<uint8_t> junk = {'n', 'o', 'p', 'e'};
    EXPECT_FALSE(ym_music_load_memory(music.get(), junk.data(), junk.size(), nullptr));
    int16_t block[64] = {1};
    EXPECT_FALSE(ym_music_compute(music.get(), block, 64));
    EXPECT_EQ(block[0], 0);
    YmMusicInfo info;
    ym_music_get_info(music.get(), &info);
    EXPECT_EQ(info.duration_seconds, 0);
    EXPECT_EQ(ym_music_create(1000), nullptr);
    ym_music_destroy(nullptr);
}

TEST(YmMusic, EnvelopeRestartsOnlyOnWrittenShapes) {
    // Shape 13 rises once and holds; its ramp (32 steps of 1000 ticks, 128 ms)
    // outlasts a frame. Written once it reaches the top; written every frame
    // (even with the same value) it keeps starting from the bottom.
    double rms[2];
    for (int every_frame = 0; every_frame < 2; every_frame++) {
        YmWriterSong w = tone_song(20);
        for (size_t f = 0; f < w.frames.size(); f++) {
            w.frames[f][8] = 0x10;
            w.frames[f][11] = 1000 & 0xFF;
            w.frames[f][12] = 1000 >> 8;
            w.frames[f][13] = (f == 0 || every_frame) ? 0x0D : 0xFF;
        }
        Music music = load(ym_writer_build(w));
        ym_music_play(music.get());
        std::vector<int16_t> out(882 * 20);
        ym_music_compute(music.get(), out.data(), out.size());
        rms[every_frame] = ym_ac_rms(out.data() + 882 * 15, 882);
    }
    EXPECT_GT(rms[0], 3000.0);
    EXPECT_LT(rms[1], rms[0] * 0.2);
}

// A frame with voice A at a steady level (tone and noise off), so that only an
// effect can make it sound.
YmFrame steady_a(uint32_t level) {
    YmFrame r = ym_frame_silent();
    r[7] = 0x3F;
    r[8] = uint8_t(level);
    return r;
}

double effect_peak(const std::vector<YmFrame> &frames, const char *id,
                   std::vector<std::vector<uint8_t>> drums = {}, double *rms = nullptr) {
    YmWriterSong w;
    w.id = id;
    w.frames = frames;
    w.extra_attributes = 0x4;
    w.drums = drums;
    Music music = load(ym_writer_build(w));
    ym_music_play(music.get());
    std::vector<int16_t> out(882 * frames.size());
    ym_music_compute(music.get(), out.data(), out.size());
    if (rms) *rms = ym_ac_rms(out.data() + 2048, 16384);
    return ym_peak_hz(out.data() + 2048, 16384);
}

TEST(YmMusic, TimerEffectsSoundAtTheirRates) {
    // Timer: predivisor code 4 (divide by 50), count 50: 983.04 Hz.
    const double timer_hz = 2457600.0 / 50 / 50;
    struct Case {
        const char *what, *id;
        uint8_t r1;  // effect type and voice
        double hz;
    } cases[] = {
        {"YM5 SID voice", "YM5!", 0x10, timer_hz / 2},  // level flips each tick
        {"YM6 SID voice", "YM6!", 0x10, timer_hz / 2},
        {"YM6 sinus SID", "YM6!", 0x90, timer_hz / 8},  // eight levels per cycle
        {"YM6 sync buzzer", "YM6!", 0xD0, timer_hz},    // envelope restarted each tick
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<YmFrame> frames(30, steady_a(15));
        for (YmFrame &r : frames) {
            r[1] = c.r1;
            r[6] = 4 << 5;
            r[14] = 50;
            if (c.r1 == 0xD0) {
                r[8] = 0x1E;  // envelope mode; shape 14 for the buzzer
                r[11] = 8;    // a ramp of 1 ms, restarted by each tick
            }
        }
        double rms = 0;
        EXPECT_NEAR(effect_peak(frames, c.id, {}, &rms), c.hz, c.hz * 0.005);
        EXPECT_GT(rms, 500.0);
    }
}

TEST(YmMusic, EffectsNeedVoicePredivisorAndRenewal) {
    std::vector<YmFrame> frames(30, steady_a(15));
    for (YmFrame &r : frames) r[1] = 0x10, r[6] = 0, r[14] = 50;  // timer stopped: stray bits
    double rms;
    effect_peak(frames, "YM5!", {}, &rms);
    EXPECT_LT(rms, 50.0);

    // Named on the first 10 frames only: the voice is steady afterwards.
    std::vector<YmFrame> once(30, steady_a(15));
    for (int f = 0; f < 10; f++) once[f][1] = 0x10, once[f][6] = 4 << 5, once[f][14] = 50;
    YmWriterSong w;
    w.frames = once;
    Music music = load(ym_writer_build(w));
    ym_music_play(music.get());
    std::vector<int16_t> out(882 * 30);
    ym_music_compute(music.get(), out.data(), out.size());
    EXPECT_GT(ym_ac_rms(out.data() + 882 * 2, 882 * 6), 1000.0);
    EXPECT_LT(ym_ac_rms(out.data() + 882 * 20, 882 * 8), 50.0);
}

TEST(YmMusic, DigidrumPlaysItsSamplesAcrossFramesThenStops) {
    // A drum of 4-bit levels forming a square of 4 samples per cycle; at
    // 6144 Hz (predivisor 4, count 100) that is 1536 Hz, for 3000 samples
    // (0.49 s, many frames). Triggered on frame 0 only, on voice B, whose own
    // tone and noise the drum silences.
    std::vector<uint8_t> drum;
    for (int i = 0; i < 3000; i++) drum.push_back((i & 2) ? 15 : 0);
    YmWriterSong w;
    w.frames.assign(60, ym_frame_silent());
    for (YmFrame &r : w.frames) {
        ym_frame_set_tone(&r, 1, 100);
        r[7] = 0x00;  // every tone and the noise enabled; all levels 0
    }
    w.frames[0][3] = 0x20;  // digidrum on voice B
    w.frames[0][8] = 1 << 5;
    w.frames[0][15] = 100;
    w.frames[0][9] = 0;  // sample number
    w.extra_attributes = 0x4;
    w.drums = {drum};
    Music music = load(ym_writer_build(w));
    ym_music_play(music.get());
    std::vector<int16_t> out(882 * 60);
    ym_music_compute(music.get(), out.data(), out.size());
    EXPECT_NEAR(ym_peak_hz(out.data() + 1000, 16384), 1536.0, 1536 * 0.005);
    double drum_seconds = 3000 / 6144.0;
    size_t end = size_t(drum_seconds * YM_TEST_RATE);
    EXPECT_GT(ym_ac_rms(out.data() + end - 2000, 1500), 3000.0);
    // Once the output's DC removal has settled (a few frames), silence.
    EXPECT_LT(ym_ac_rms(out.data() + end + 3000, 4000), 50.0);

    // A sample number the file does not hold starts nothing.
    w.frames[0][9] = 1;
    music = load(ym_writer_build(w));
    ym_music_play(music.get());
    ym_music_compute(music.get(), out.data(), out.size());
    EXPECT_LT(ym_ac_rms(out.data() + 1000, 16384), 50.0);
}

TEST(YmMusic, MixBlocksPlayAtTheirRatesThenEnd) {
    // 500 Hz sine at 8000 Hz, 4000 bytes played twice: 1 s.
    std::vector<int8_t> sine;
    for (int i = 0; i < 4000; i++)
        sine.push_back(int8_t(lrint(100 * sin(2 * M_PI * 500 * i / 8000.0))));
    Music music = load(ym_writer_build_mix(sine, {{0, 4000, 2, 8000}}, "Mix"));
    YmMusicInfo info;
    ym_music_get_info(music.get(), &info);
    EXPECT_STREQ(info.song_type, "MIX1");
    EXPECT_EQ(info.duration_seconds, 1);
    ym_music_play(music.get());
    std::vector<int16_t> out = render_to_end(music.get(), 1024, 100000);
    EXPECT_NEAR(double(last_sound(out)), 44100.0, 10.0);
    EXPECT_NEAR(ym_peak_hz(out.data(), 32768), 500.0, 2.5);
}

TEST(YmMusic, TrackerVoicesRepeatWaveformsAndPlaySamplesOnce) {
    // Voice 0: a 32-byte sine cycle at 14080 Hz, a 440 Hz tone for as long as
    // the frames last. Voice 1: a 2000-byte burst at 8000 Hz, started once.
    std::vector<int8_t> cycle, burst;
    for (int i = 0; i < 32; i++) cycle.push_back(int8_t(lrint(100 * sin(2 * M_PI * i / 32))));
    for (int i = 0; i < 2000; i++) burst.push_back(int8_t((i & 8) ? 100 : -100));
    std::vector<std::vector<YmWriterTrackerCell>> frames(100);
    for (size_t f = 0; f < frames.size(); f++) {
        frames[f] = {{uint8_t(f == 0 ? 0 : 0xFF), 127, 14080}, {0xFF, 127, 8000}};
        if (f == 50) frames[f][1].sample = 1;
    }
    Music music = load(ym_writer_build_tracker({cycle, burst}, frames));
    YmMusicInfo info;
    ym_music_get_info(music.get(), &info);
    EXPECT_STREQ(info.song_type, "YM-T1");
    EXPECT_EQ(info.duration_seconds, 2);
    ym_music_play(music.get());
    std::vector<int16_t> out(882 * 100);
    ym_music_compute(music.get(), out.data(), out.size());
    EXPECT_NEAR(ym_peak_hz(out.data() + 882, 32768), 440.0, 2.2);
    // The burst lasts 0.25 s from frame 50: louder there, back to the tone after.
    double tone = ym_ac_rms(out.data() + 882 * 40, 882 * 5);
    double with_burst = ym_ac_rms(out.data() + 882 * 52, 882 * 5);
    double after = ym_ac_rms(out.data() + 882 * 80, 882 * 5);
    EXPECT_GT(with_burst, tone * 1.5);
    EXPECT_NEAR(after, tone, tone * 0.05);
}

TEST(YmMusic, Ym2DrumTriggerSilencesVoiceCAndR12IsNoEnvelopeByte) {
    YmWriterSong w;
    w.id = "YM2!";
    for (int f = 0; f < 40; f++) {
        YmFrame r = ym_frame_silent();
        ym_frame_set_tone(&r, 2, 284);
        r[7] = 0x3B;                                   // tone C only
        r[10] = (f >= 20 && f < 30) ? 0x80 | 15 : 15;  // built-in drum 15 on frames 20-29
        w.frames.push_back(r);
    }
    // Voice A: the envelope's sawtooth from R11 alone; R12 holds a drum rate.
    for (YmFrame &r : w.frames) r[7] = 0x3A, r[8] = 0x10, r[11] = 20, r[12] = 101, r[13] = 0xFF;
    w.frames[0][13] = 0x08;
    Music music = load(ym_writer_build(w));
    ym_music_play(music.get());
    std::vector<int16_t> out(882 * 40);
    ym_music_compute(music.get(), out.data(), out.size());
    // Saw of 2 MHz / (256 * 20) = 390.6 Hz; with R12 as high byte it would be 0.3 Hz.
    std::vector<int16_t> voice_a_only(out.begin() + 882 * 21, out.begin() + 882 * 21 + 8192);
    EXPECT_NEAR(ym_peak_hz(voice_a_only.data(), 8192, 100, 1000), 390.6, 390.6 * 0.01);
    // Voice C's 440 Hz tone is gone on the drum frames.
    auto tone_c = [&](int frame) {
        std::vector<double> m = ym_spectrum(out.data() + 882 * frame, 4096);
        double bin = double(YM_TEST_RATE) / 4096;
        return *std::max_element(m.begin() + int(420 / bin), m.begin() + int(460 / bin));
    };
    EXPECT_LT(tone_c(21), tone_c(10) * 0.05);
}

TEST(YmMusic, RandomlyDamagedFilesLoadOrRefuseAndPlayWithinBounds) {
    // A YM5 and a YM6 with digidrums in every format bit, effects and every
    // register in use: damaged bytes then reach effect fields, drum sizes,
    // header counts and rates.
    std::vector<std::vector<uint8_t>> originals;
    for (const char *id : {"YM5!", "YM6!"}) {
        YmWriterSong w;
        w.id = id;
        w.interleaved = id[2] == '6';
        w.drums = {std::vector<uint8_t>(300, 0x80), std::vector<uint8_t>(50, 0xF0)};
        for (int f = 0; f < 60; f++) {
            YmFrame r;
            for (int k = 0; k < 16; k++) r[k] = uint8_t(f * 37 + k * 11);
            w.frames.push_back(r);
        }
        originals.push_back(ym_writer_build(w));
    }
    originals.push_back(ym_writer_build_mix(std::vector<int8_t>(500, 3), {{0, 500, 2, 8000}}, "M"));
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    int loaded = 0;
    for (const std::vector<uint8_t> &original : originals) {
        for (int round = 0; round < 150; round++) {
            std::vector<uint8_t> bytes = original;
            int flips = 1 + int(next() % 8);
            for (int i = 0; i < flips; i++) bytes[next() % bytes.size()] = uint8_t(next());
            Music music(ym_music_create(YM_TEST_RATE));
            if (!ym_music_load_memory(music.get(), bytes.data(), bytes.size(), "f.ym")) continue;
            loaded++;
            ym_music_set_loop_mode(music.get(), round % 2 == 1);
            ym_music_play(music.get());
            std::vector<int16_t> out(44100);
            ym_music_compute(music.get(), out.data(), out.size());
            EXPECT_LE(ym_music_position_ms(music.get()), 3600u * 1000u);
        }
    }
    EXPECT_GT(loaded, 50);  // most damage leaves a playable file
}

// The file that drives the chip hardest (every generator at its shortest
// period, 8 MHz) plays as the averages of its generators: the three voices on
// a triangle envelope of clock / (8 * 64) = 15625 Hz, scaled by the noise, the
// tones heard as half their level. Its cost per block is measured in the
// benchmark (bench/ym).
TEST(YmMusic, WorstCaseFilePlaysItsAveragedEnvelope) {
    std::vector<uint8_t> bytes = ym_stress_song(100);
    Music music = load(bytes);
    ym_music_play(music.get());
    std::vector<int16_t> out = render_to_end(music.get(), 1024, 44100);
    ASSERT_GE(out.size(), 44100u);
    EXPECT_NEAR(ym_peak_hz(out.data() + 8192, 32768, 1000, 20000), 15625.0, 15625.0 * 0.005);
    EXPECT_GT(ym_ac_rms(out.data() + 8192, 32768), 300.0);
    auto peak = std::minmax_element(out.begin() + 8192, out.end());
    EXPECT_GT(*peak.first, -32768);  // nowhere near clipping
    EXPECT_LT(*peak.second, 32767);
}

}  // namespace
