// The soak: the real player plays a folder of 105 short tracks of every format
// straight through in ADVANCE mode, then leaves with SELECT. Every track must
// load in list order, the run must end cleanly (in the sanitizer build that
// includes LeakSanitizer's check at the exit), and the peak resident size must
// stay flat from track 10 to track 100.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "e2e_tracks.h"

namespace {

constexpr int kTracks = 105;
// Each one-second track takes about 62 vblanks (an MP3 track half a second
// more for its statistics pause); SELECT comes once every track has played and
// the list has begun again.
constexpr int kLeaveVblank = 7400;
// How far the peak resident size may rise from track 10 to track 100. By
// track 10 every codec has been brought up twice; measured since, the peak
// creeps by 64 kB (allocator pages settling) and then stays. Four times that
// still fails a leak of 3 kB a track, while the leak check at the exit of the
// sanitizer build catches any leak at all.
constexpr long kHwmGrowthKb = 256;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeMeaningful = false;  // shadow memory and quarantine grow by design
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

TEST(E2eSoak, HundredTracksInAdvanceModeWithoutLeakOrGrowth) {
    PlayerRig rig(SONAVEL_PLAYER);
    std::string why;
    std::vector<std::string> names = e2e_write_folder(rig.file("ms0/PSP/MUSIC"), kTracks, 1, &why);
    ASSERT_EQ(names.size(), (size_t)kTracks) << why;

    std::vector<std::string> script;
    tap(script, 5, "CROSS");
    // A press that lands while a track is being left is held on the next
    // screen and does not act there: tap a few times.
    tap(script, kLeaveVblank, "SELECT", 3);
    E2eRun played = e2e_run(rig, script, kLeaveVblank + 600);
    EXPECT_EQ(played.status, 0) << rig.stderr_text().substr(0, 4000);
    EXPECT_EQ(e2e_sanitizer_report(rig.stderr_text()), "");

    std::vector<std::string> opened = e2e_opened_names(played);
    ASSERT_GE(opened.size(), (size_t)kTracks) << "not every track played";
    for (size_t i = 0; i < opened.size(); i++) EXPECT_EQ(opened[i], names[i % kTracks]) << i;

    printf("%5s  %-36s %10s %10s\n", "track", "file", "VmRSS kB", "VmHWM kB");
    for (size_t i = 0; i < played.opens.size(); i++)
        printf("%5zu  %-36s %10ld %10ld\n", i + 1, played.opens[i].path.c_str(),
               played.opens[i].rss_kb, played.opens[i].hwm_kb);
    const E2eOpen &tenth = played.opens[9], &hundredth = played.opens[99];
    printf("VmHWM at track 10: %ld kB, at track 100: %ld kB (%+ld kB)\n", tenth.hwm_kb,
           hundredth.hwm_kb, hundredth.hwm_kb - tenth.hwm_kb);
    if (!kResidentSizeMeaningful) return;
    ASSERT_GT(tenth.hwm_kb, 0) << "no resident figures in the trace";
    EXPECT_LE(hundredth.hwm_kb - tenth.hwm_kb, kHwmGrowthKb);
}

}  // namespace
