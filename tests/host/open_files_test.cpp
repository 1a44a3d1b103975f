// `sonavel FILE...` and `sonavel FOLDER`, as a desktop's "Open with" or a
// user of mpg123 starts it: the list holds exactly what was named, and its
// first track plays at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/program_run.h"

namespace {

using program_run::read_file;
using program_run::scratch;
using program_run::write_file;

const std::string kDemo = SONAVEL_DEMO_MUSIC;

// The player run headless on the virtual clock: the screen at vblank 100, then
// START at 200 (back to the list) and the list's screen.
struct OpenedRun {
    program_run::ProgramRun result;
    std::string playing, list;
};

// Both screens and the script are scratch files named after name, so each caller passes a
// different one. The arguments go onto the command line as they are: a path with spaces must
// arrive already quoted.
OpenedRun run_with(const std::string &name, const std::string &arguments) {
    std::string script = scratch(name + ".script");
    // Each script line starts with the vblank it acts on. START is held from 200 to 204 and the
    // list is captured at 230, which leaves 26 vblanks for it to be drawn; quit at 231 ends the
    // run.
    write_file(script, "100 screen " + scratch(name + "-playing.txt") +
                           "\n200 press START\n204 release START\n230 screen " +
                           scratch(name + "-list.txt") + "\n231 quit\n");
    OpenedRun run;
    run.result = program_run::run(SONAVEL_PROGRAM,
                                  "--ui headless --clock virtual --audio null "
                                  "--script " +
                                      script + " " + arguments);
    // Read only after the run has returned, when the script has had its chance to write both
    // screens.
    run.playing = read_file(scratch(name + "-playing.txt"));
    run.list = read_file(scratch(name + "-list.txt"));
    return run;
}

TEST(OpenFiles, TheNamedFilesMakeTheListAndTheFirstPlays) {
    // Two tracks named out of a folder that holds more.
    std::string folder = scratch("named");
    // Makes the outer folder and the inner one in one call, and accepts those left by an earlier
    // run.
    std::filesystem::create_directories(folder + "/other");
    for (const char *track :
         {"Sonavel - chords.ogg", "sonavel-chip-demo.ym", "Sonavel - tracker.mod"})
        std::filesystem::copy_file(kDemo + "/" + track, folder + "/" + track,
                                   std::filesystem::copy_options::overwrite_existing);
    // The second track lies in another folder and under a new name, so the list must follow the
    // paths given, not one folder's contents.
    std::filesystem::copy_file(kDemo + "/Sonavel - arpeggio.mp3", folder + "/other/z.mp3",
                               std::filesystem::copy_options::overwrite_existing);
    OpenedRun run =
        run_with("named", "'" + folder + "/sonavel-chip-demo.ym' '" + folder + "/other/z.mp3'");
    ASSERT_EQ(run.result.status, 0) << run.result.errors;
    EXPECT_NE(run.playing.find("loading media File : sonavel-chip-demo.ym"), std::string::npos)
        << run.playing;
    EXPECT_NE(run.list.find("-> 00 - sonavel-chip-demo.ym"), std::string::npos) << run.list;
    // The three spaces stand where the current row has its arrow, so this also checks that z.mp3
    // is listed but not selected.
    EXPECT_NE(run.list.find("   01 - z.mp3"), std::string::npos) << run.list;
    // Numbering starts at 00, so two files fill 00 and 01, and a 02 would mean that a neighbour
    // was added.
    EXPECT_EQ(run.list.find("02 -"), std::string::npos) << "only the named files:\n" << run.list;
    EXPECT_EQ(run.list.find("chords"), std::string::npos) << run.list;
}

TEST(OpenFiles, AFolderAloneIsPlayedAsAMusicFolder) {
    OpenedRun run = run_with("folder", "'" + kDemo + "'");
    ASSERT_EQ(run.result.status, 0) << run.result.errors;
    EXPECT_NE(run.playing.find("loading media File : Sonavel - Sunny Loop.ahx"), std::string::npos)
        << run.playing;
    // Row 04 is the fifth entry: the folder was listed beyond the track that plays.
    EXPECT_NE(run.list.find("   04 - sonavel-chip-demo.ym"), std::string::npos) << run.list;
}

TEST(OpenFiles, WhatCannotBePlayedIsRefusedWithTheReason) {
    std::string text = scratch("notes.txt");
    write_file(text, "not music");
    // says is only a fragment looked for in the error output, so the wording around it may change.
    struct Case {
        std::string arguments;
        int status;
        std::string says;
    } cases[] = {
        {"'" + scratch("missing.mp3") + "'", 1, "missing.mp3: No such file or directory"},
        {"'" + text + "'", 1, "no codec plays " + text},
        {"'" + kDemo + "' '" + text + "'", 1, "not a file (a folder plays alone"},
        {"--music '" + kDemo + "' '" + text + "'", 2, "give files to play or --ms0 or --music"},
    };
    for (const Case &c : cases) {
        // The vblank limit ends the run even if the arguments were wrongly accepted.
        program_run::ProgramRun result = program_run::run(
            SONAVEL_PROGRAM,
            "--ui headless --clock virtual --audio null --max-vblanks 5 " + c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        EXPECT_NE(result.errors.find(c.says), std::string::npos)
            << c.arguments << ": " << result.errors;
    }
}

}  // namespace
