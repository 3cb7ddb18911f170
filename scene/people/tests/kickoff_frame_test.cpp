// One frame of the default match's kick-off, drawn offscreen and checked by its pixels: the
// pitch fills the lower half, each side's players stand in their own shirt colour where the
// camera put them, and the picture is not one colour.
#include "scene/tests/frame_shot_run.h"
#include "tools/lib/frame_shot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace shot = Tools::FrameShot;

// A lit kit keeps its colour's direction: the cosine between the pixel and the kit colour, for
// pixels bright enough to have one.
bool kickoffShirtPixel(uint32_t pixel, uint32_t shirt) {
    const double r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
    const double sr = (shirt >> 16) & 255, sg = (shirt >> 8) & 255, sb = shirt & 255;
    const double p = std::sqrt(r * r + g * g + b * b), s = std::sqrt(sr * sr + sg * sg + sb * sb);
    if (p < 30.0 || s < 1.0) return false;
    return (r * sr + g * sg + b * sb) / (p * s) > 0.99;
}

bool kickoffGreen(uint32_t pixel) {
    const int r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
    return g > r + 30 && g > b + 30;
}

TEST(KickOffFrame, ThePitchAndBothKitsShowWhereTheCameraPutThem) {
    // Two seconds in: the match's fade from black is over, and the kick-off is not yet taken.
    const scene_test::FrameShotRun run = scene_test::runFrameShot("kickoff_shots", {"kickoff:100"});
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string& folder = run.folder;
    shot::Image image;
    shot::ShotInfo info;
    std::string error;
    ASSERT_TRUE(shot::readPng(folder + "/kickoff.png", &image, &error)) << error;
    ASSERT_TRUE(shot::readShotInfo(folder + "/kickoff.txt", &info, &error)) << error;
    ASSERT_EQ(image.width, info.width);
    ASSERT_EQ(image.height, info.height);
    EXPECT_EQ(info.phase, 0) << "the frame is before the kick-off is taken";

    int green = 0;
    std::set<uint32_t> colours;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            colours.insert(image.at(x, y) & 0xFFFFFFu);
            if (y >= image.height / 2 && kickoffGreen(image.at(x, y))) ++green;
        }
    EXPECT_GT(green, image.width * (image.height / 2) / 2) << "the pitch fills the lower half";
    EXPECT_GT(colours.size(), 8u) << "the picture is more than a few flat colours";

    // Above each drawn player's feet, within his width, his own shirt colour.
    ASSERT_NE(info.shirtColour[0], info.shirtColour[2]) << "the default match's kits differ";
    int checked[2] = {0, 0}, found[2] = {0, 0};
    for (const shot::Person& p : info.people) {
        if (p.team > 1 || !p.drawn || !p.inFront) continue;
        const int fx = int(p.screen[0]), fy = int(p.screen[1]);
        if (fx < 8 || fx >= image.width - 8 || fy < 80 || fy >= image.height) continue;
        ++checked[p.team];
        int hits = 0;
        for (int y = fy - 80; y <= fy; ++y)
            for (int x = fx - 8; x <= fx + 8; ++x)
                hits += kickoffShirtPixel(image.at(x, y), info.shirtColour[p.kit]);
        found[p.team] += hits >= 3;
    }
    for (int team = 0; team < 2; ++team) {
        EXPECT_GE(checked[team], 3) << "team " << team;
        EXPECT_GE(found[team] * 10, checked[team] * 7)
            << "team " << team << ": " << found[team] << " of " << checked[team];
    }
    std::filesystem::remove_all(folder);
}

} // namespace
