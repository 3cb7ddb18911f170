// The HUD of a drawn match frame says what the match says: the score bar's two scores are the
// match's goals and the clock reads the match clock at that step, as the texts the HUD asked to
// draw in the frame show; and the clock's digits are in the picture, not only asked for.
#include "scene/tests/frame_shot_run.h"
#include "tools/lib/frame_shot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

// Pixels of the clock's text colour (0xDDDDDD, drawn over the dark band above the pitch) in the
// box where the clock stands: from the left margin to past the seconds, one line high, in the
// HUD's 640 x 480 units scaled to the frame.
int hudFrameClockPixels(const shot::Image& image) {
    const float sx = float(image.width) / 640.0f, sy = float(image.height) / 480.0f;
    const float top = 0.106875f * 480.0f - 20.0f + 20.0f - 16.0f;
    int count = 0;
    for (int y = int(top * sy); y < int((top + 18.0f) * sy) && y < image.height; ++y)
        for (int x = int(20.0f * sx); x < int(100.0f * sx) && x < image.width; ++x) {
            const uint32_t p = image.at(x, y);
            const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            if (r > 0xB0 && std::abs(r - g) < 0x18 && std::abs(g - b) < 0x18) ++count;
        }
    return count;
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
        shot::Image image;
        ASSERT_TRUE(shot::readPng(folder + "/" + name + ".png", &image, &error)) << error;
        // A few digits of a small font: some strokes at least, where a blank clock has none.
        EXPECT_GE(hudFrameClockPixels(image), 6) << name << ": the clock's digits are not drawn";
    }
    EXPECT_GT(clocks[1], clocks[0]) << "the clock runs between the two moments";
    std::filesystem::remove_all(folder);
}

} // namespace
