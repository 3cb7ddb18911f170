// The HUD of a drawn match frame says what the match says: the score bar's two scores are the
// match's goals and the clock reads the match clock at that step, as the texts the HUD asked to
// draw in the frame show.
#include "scene/tests/frame_shot_run.h"
#include "tools/lib/frame_shot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace shot = Tools::FrameShot;

// The text after (offset 1) or before (offset -1) the first text equal to `mark`; empty when
// there is none.
std::string hudFrameTextBeside(const std::vector<std::string>& texts, const char* mark,
                               int offset) {
    for (size_t i = 0; i < texts.size(); ++i) {
        const long j = long(i) + offset;
        if (texts[i] == mark && j >= 0 && j < long(texts.size())) return texts[size_t(j)];
    }
    return {};
}

TEST(HudFrameShot, ScoreAndClockMatchTheMatchAtTheStep) {
    // Two moments of open play, three seconds apart.
    const scene_test::FrameShotRun run =
        scene_test::runFrameShot("hud_shots", {"step:400=a", "step:550=b"});
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string& folder = run.folder;
    int clocks[2] = {-1, -1};
    for (const char* name : {"a", "b"}) {
        shot::ShotInfo info;
        std::string error;
        ASSERT_TRUE(shot::readShotInfo(folder + "/" + name + ".txt", &info, &error)) << error;
        const std::vector<std::string>& texts = info.hudTexts;
        ASSERT_FALSE(texts.empty()) << name << ": the HUD drew no text";
        EXPECT_EQ(hudFrameTextBeside(texts, "-", -1), std::to_string(info.goals[0])) << name;
        EXPECT_EQ(hudFrameTextBeside(texts, "-", 1), std::to_string(info.goals[1])) << name;
        char seconds[8];
        std::snprintf(seconds, sizeof seconds, "%02d", info.clockSeconds % 60);
        EXPECT_EQ(hudFrameTextBeside(texts, ":", -1), std::to_string(info.clockSeconds / 60))
            << name;
        EXPECT_EQ(hudFrameTextBeside(texts, ":", 1), seconds) << name;
        clocks[name[0] - 'a'] = info.clockSeconds;
    }
    EXPECT_GT(clocks[1], clocks[0]) << "the clock runs between the two moments";
    std::filesystem::remove_all(folder);
}

} // namespace
