// Streams at other rates than 44100 Hz come out at 44100 Hz: a 1 kHz tone
// encoded at each rate keeps its pitch, the conversion adds nothing audible
// beside it, and a stream's end, its repeats and a chained stream whose
// links differ in rate all keep their frames.
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "platform/audio.h"
#include "tone_analysis.h"
#include "tools/render/render.h"

namespace {

struct ToneCase {
    const char *suffix;  // the encoder: "mp3" lame, "ogg" oggenc
    int rate;
    int channels;
};

// Every rate both encoders take; mono at three of them.
const ToneCase kCases[] = {
    {"ogg", 48000, 2}, {"ogg", 32000, 2}, {"ogg", 22050, 1}, {"ogg", 16000, 2},
    {"ogg", 11025, 1}, {"ogg", 8000, 2},  {"mp3", 48000, 2}, {"mp3", 32000, 2},
    {"mp3", 22050, 1}, {"mp3", 16000, 2}, {"mp3", 11025, 2}, {"mp3", 8000, 1},
};

constexpr double kToneHz = 1000;
// The encoders' own noise lies close to the tone (Vorbis puts it there at up
// to -46 dB); the resampler's images and aliases of a 1 kHz tone lie at least
// 1.9 kHz from it, at multiples of a rate plus or minus 1 kHz.
constexpr double kApartHz = 200;
constexpr double kToneSeconds = 3;

std::string case_name(const ToneCase &c) {
    return std::string(c.suffix) + " " + std::to_string(c.rate) + " Hz " +
           (c.channels == 1 ? "mono" : "stereo");
}

// A 1 kHz tone of `seconds` encoded at the case's rate; empty on failure.
std::string encode_tone(const std::string &dir, const ToneCase &c, double seconds,
                        const std::string &stem) {
    std::string wav = dir + "/" + stem + ".wav";
    std::string out = dir + "/" + stem + "." + c.suffix;
    if (!fixtures::write_wav(wav, c.rate, c.channels,
                             fixtures::sine(c.rate, c.channels, seconds, kToneHz, 16000)))
        return "";
    std::string command;
    if (std::string(c.suffix) == "mp3") {
        char khz[16];
        snprintf(khz, sizeof khz, "%g", c.rate / 1000.0);
        // lame would pick its own rate for the quality otherwise.
        command = "lame --quiet -V 2 --resample " + std::string(khz) + " " + fixtures::quote(wav) +
                  " " + fixtures::quote(out);
    } else {
        // Links of a chained stream need serial numbers of their own, which
        // oggenc would draw from the clock.
        static int serial = 1;
        command = "oggenc -Q -q 10 -s " + std::to_string(serial++) + " -o " + fixtures::quote(out) +
                  " " + fixtures::quote(wav);
    }
    return fixtures::run(command) ? out : "";
}

struct Rendered {
    fixtures::Samples sound;
    RenderOutcome outcome;
};

Rendered render(const std::string &path, long blocks, bool until_end) {
    Rendered r;
    RenderRequest request;
    request.blocks = blocks;
    request.until_end = until_end;
    r.outcome = render_file(path.c_str(), request, [&](const int16_t *frames, size_t count) {
        r.sound.insert(r.sound.end(), frames, frames + count * 2);
    });
    return r;
}

bool have_encoders() {
    return fixtures::have_tool("lame") && fixtures::have_tool("oggenc");
}

TEST(Resample, ToneKeepsItsPitchAtEveryRate) {
    if (!have_encoders()) GTEST_SKIP() << "lame and oggenc are needed";
    std::string dir = fixtures::scratch_dir(SONAVEL_BINARY_DIR "/tests");
    for (const ToneCase &c : kCases) {
        SCOPED_TRACE(case_name(c));
        std::string path = encode_tone(dir, c, kToneSeconds, "tone");
        ASSERT_FALSE(path.empty());
        Rendered r = render(path, 2 * AUDIO_SAMPLE_RATE / AUDIO_BLOCK_FRAMES, false);
        ASSERT_TRUE(r.outcome.loaded);
        // The header still names the stream's own rate.
        EXPECT_NE(r.outcome.console_text.find("at " + std::to_string(c.rate) + "Hz"),
                  std::string::npos)
            << r.outcome.console_text;
        // Half a second in, clear of the encoders' start.
        double hz = fixtures::tone_frequency(r.sound, AUDIO_SAMPLE_RATE / 2, AUDIO_SAMPLE_RATE,
                                             AUDIO_SAMPLE_RATE);
        EXPECT_NEAR(hz, kToneHz, kToneHz * 0.002);
        fixtures::Spectrum s =
            fixtures::tone_spectrum(r.sound, AUDIO_SAMPLE_RATE / 2, AUDIO_SAMPLE_RATE, kApartHz);
        EXPECT_NEAR(s.peak_hz, kToneHz, 5);
        EXPECT_LE(s.spur_db, -60.0) << "at " << s.spur_hz << " Hz";
        printf("%-22s %9.3f Hz (%+.4f %%)  strongest other component %6.1f dB at %5.0f Hz\n",
               case_name(c).c_str(), hz, (hz - kToneHz) / kToneHz * 100, s.spur_db, s.spur_hz);
    }
}

// Played to its end, a stream gives its whole length at 44100 Hz: the
// frames still inside the filter come out in the last block.
TEST(Resample, EndDeliversTheLastFrames) {
    if (!have_encoders()) GTEST_SKIP() << "lame and oggenc are needed";
    std::string dir = fixtures::scratch_dir(SONAVEL_BINARY_DIR "/tests");
    // Vorbis keeps a stream's exact length; the tone ends at full level.
    for (int rate : {48000, 8000}) {
        ToneCase c = {"ogg", rate, 2};
        SCOPED_TRACE(case_name(c));
        std::string path = encode_tone(dir, c, 1.0, "end");
        ASSERT_FALSE(path.empty());
        Rendered r = render(path, 200, true);
        ASSERT_TRUE(r.outcome.loaded);
        ASSERT_GT(r.outcome.end_block, 0);
        long sounding = (long)fixtures::sounding_frames(r.sound);
        EXPECT_NEAR(sounding, AUDIO_SAMPLE_RATE, 2);
        // The last frames carry the tone at its level, not a fade into the filter.
        fixtures::Samples tail = fixtures::slice(r.sound, (size_t)sounding - 40, 40);
        int loudest = 0;
        for (int16_t v : tail) loudest = std::max(loudest, abs(v));
        EXPECT_GT(loudest, 8000);
    }
}

// In LOOP mode (nobody asks for the end) each pass follows the last, at the
// same pitch, and the end is reported.
TEST(Resample, RepeatsKeepThePitch) {
    if (!have_encoders()) GTEST_SKIP() << "lame and oggenc are needed";
    std::string dir = fixtures::scratch_dir(SONAVEL_BINARY_DIR "/tests");
    for (const char *suffix : {"ogg", "mp3"}) {
        ToneCase c = {suffix, 48000, 2};
        SCOPED_TRACE(case_name(c));
        std::string path = encode_tone(dir, c, 0.5, "loop");
        ASSERT_FALSE(path.empty());
        Rendered r = render(path, 2 * AUDIO_SAMPLE_RATE / AUDIO_BLOCK_FRAMES, false);
        ASSERT_TRUE(r.outcome.loaded);
        EXPECT_GT(r.outcome.end_block, 0);
        // The third pass, well inside it.
        size_t third = AUDIO_SAMPLE_RATE + AUDIO_SAMPLE_RATE / 10;
        EXPECT_NEAR(
            fixtures::tone_frequency(r.sound, third, AUDIO_SAMPLE_RATE / 4, AUDIO_SAMPLE_RATE),
            kToneHz, kToneHz * 0.002);
    }
}

// A chained stream whose second link has another rate: both links keep
// their pitch and their length.
TEST(Resample, ChainedLinksOfTwoRates) {
    if (!have_encoders()) GTEST_SKIP() << "oggenc is needed";
    std::string dir = fixtures::scratch_dir(SONAVEL_BINARY_DIR "/tests");
    std::string first = encode_tone(dir, {"ogg", 48000, 2}, 1.0, "link48");
    std::string second = encode_tone(dir, {"ogg", 22050, 1}, 1.0, "link22");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    std::string chain = dir + "/chain.ogg";
    ASSERT_TRUE(fixtures::run("{ cat " + fixtures::quote(first) + " " + fixtures::quote(second) +
                              " > " + fixtures::quote(chain) + "; }"));
    Rendered r = render(chain, 200, true);
    ASSERT_TRUE(r.outcome.loaded) << r.outcome.console_text;
    ASSERT_GT(r.outcome.end_block, 0);
    for (size_t start : {(size_t)AUDIO_SAMPLE_RATE / 4, (size_t)AUDIO_SAMPLE_RATE * 5 / 4}) {
        SCOPED_TRACE(start);
        EXPECT_NEAR(
            fixtures::tone_frequency(r.sound, start, AUDIO_SAMPLE_RATE / 2, AUDIO_SAMPLE_RATE),
            kToneHz, kToneHz * 0.002);
    }
    EXPECT_NEAR((long)fixtures::sounding_frames(r.sound), 2 * AUDIO_SAMPLE_RATE, 64);
}

}  // namespace
