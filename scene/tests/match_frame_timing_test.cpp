// The drawn match as frameshot plays it, with the renderer's frame timer switched on and the
// frames drawn offscreen at a size of their own: each match frame is presented once, the timer
// names the scene's passes, and settings that cannot be honoured are reported and left out.
#include "scene/tests/frame_shot_run.h"
#include "tools/lib/frame_shot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace shot = Tools::FrameShot;

// The number after `prefix` in the output; -1 when it is not there.
long timingNumberAfter(const std::string& output, const std::string& prefix) {
    const size_t at = output.find(prefix);
    if (at == std::string::npos) return -1;
    long value = -1;
    return std::sscanf(output.c_str() + at + prefix.size(), "%ld", &value) == 1 ? value : -1;
}

TEST(MatchFrameTiming, EachFrameIsPresentedOnceAtTheAskedSizeWithItsPassesTimed) {
    const scene_test::FrameShotRun run = scene_test::runFrameShot(
        "timing_shots", {"step:150=shot"}, "-HEADLESS_RENDER_SIZE=320x180 -RENDER_PASS_TIMES=1");
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("GFX - display open: 320x180\n"), std::string::npos) << run.output;
    shot::Image image;
    std::string error;
    ASSERT_TRUE(shot::readPng(run.folder + "/shot.png", &image, &error)) << error;
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 180);

    const long timed = timingNumberAfter(run.output, "GFX - frame times (whole frames): ");
    const long presented = timingNumberAfter(run.output, "GFX - display closed: ");
    // The loading screen presents a frame every 150 ms of loading: as many as the loading took.
    const long loading = std::max(0L, timingNumberAfter(run.output, "GUI - loading screen: "));
    // The match loop draws a frame for every step or two of the simulation.
    ASSERT_GT(timed, 50) << run.output;
    // A match frame presents the frame drawn before it, once; the few frames outside the match
    // (the display's first clears) are all that may add to them besides the loading screen's. A
    // frame begun around the match frame by the loop was presented blank between every two.
    EXPECT_GE(presented - loading, timed - 1);
    EXPECT_LT(presented - loading, timed + timed / 4) << run.output;
    for (const char* stage : {"MRend6", "MPre0", "present", "update", "hud", "flush"})
        EXPECT_NE(run.output.find(std::string("GFX - pass time: ") + stage + " "),
                  std::string::npos)
            << stage << "\n"
            << run.output;
    std::filesystem::remove_all(run.folder);
}

TEST(MatchFrameTiming, SettingsThatCannotBeHonouredAreReportedAndLeftOut) {
    const scene_test::FrameShotRun run = scene_test::runFrameShot(
        "timing_bad_shots", {"step:1=shot"}, "-HEADLESS_RENDER_SIZE=99999x2 -RENDER_PASS_TIMES=7");
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("APP - HEADLESS_RENDER_SIZE \"99999x2\" is not WxH (16 to 4096 "
                              "each): the frames are drawn at 1280x720"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("GFX - display open: 1280x720\n"), std::string::npos);
    EXPECT_NE(run.output.find("GFX - RENDER_PASS_TIMES 7 is not 0, 1"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("GFX - frame times"), std::string::npos);
    std::filesystem::remove_all(run.folder);
}

} // namespace
