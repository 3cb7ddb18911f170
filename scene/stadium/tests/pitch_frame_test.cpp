// Frames of the default match drawn offscreen, read by their pixels: where the match camera puts a
// known point of the pitch (the centre spot, a penalty spot, a corner, the foot of a post) the
// frame shows its line, flag or post; the ball shows where the camera puts it through open play,
// and every text the HUD drew meanwhile is in the language database.
#include "scene/tests/frame_shot_run.h"
#include "tools/lib/frame_shot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace shot = Tools::FrameShot;

struct PitchRgb {
    int r, g, b;
};
PitchRgb pitchRgb(uint32_t p) {
    return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
}

// A painted line or a goal post: white, perhaps blended with the grass at a distance.
bool pitchWhitish(uint32_t p) {
    const PitchRgb c = pitchRgb(p);
    return c.r > 140 && c.g > 150 && c.b > 130 &&
           std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) < 90;
}
// A corner flag: yellow or red cloth.
bool pitchFlag(uint32_t p) {
    const PitchRgb c = pitchRgb(p);
    return c.r > 140 && c.b < 90 && c.r > c.b + 80;
}

// Whether a person drawn in the frame covers the point: his body stands above his feet.
bool pitchHiddenByPerson(const shot::ShotInfo& info, float x, float y) {
    const float scale = float(info.height) / 360.0f;
    for (const shot::Person& p : info.people)
        if (p.drawn && p.inFront && std::fabs(p.screen[0] - x) < 14.0f * scale &&
            y > p.screen[1] - 70.0f * scale && y < p.screen[1] + 4.0f * scale)
            return true;
    return false;
}

struct PitchFrame {
    shot::Image image;
    shot::ShotInfo info;
};

bool readPitchFrame(const std::string& folder, const std::string& name, PitchFrame* out) {
    std::string error;
    const bool ok = shot::readPng(folder + "/" + name + ".png", &out->image, &error) &&
                    shot::readShotInfo(folder + "/" + name + ".txt", &out->info, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// The ball: near white with dark patches, a few pixels across at the broadcast distance.
bool pitchBallPixel(uint32_t p) {
    const PitchRgb c = pitchRgb(p);
    const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    return (lo > 150 && hi - lo < 60) || (hi < 70 && hi - lo < 30);
}

// Whether the frame shows the known point's line, flag or post there (a frame's camera may have
// moved on by a pixel or three from the one the point was projected through).
bool pitchMarkSeen(const PitchFrame& f, const shot::Landmark& m) {
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const uint32_t p = f.image.at(int(m.screen[0]) + dx, int(m.screen[1]) + dy);
            if (pitchWhitish(p) || (m.name.rfind("corner", 0) == 0 && pitchFlag(p))) return true;
        }
    return false;
}

// The ball's pixels around where the camera put it.
int pitchBallPixels(const PitchFrame& f) {
    const float x = f.info.ball[0], y = f.info.ball[1];
    const int r = std::max(2, int(std::ceil(f.info.ballRadius)) + 1);
    int pixels = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int px = int(x) + dx, py = int(y) + dy;
            if (dx * dx + dy * dy > r * r || px < 0 || py < 0 || px >= f.image.width ||
                py >= f.image.height)
                continue;
            pixels += pitchBallPixel(f.image.at(px, py));
        }
    return pixels;
}

// One run of the default match, its frames taken from the kick-off through open play: the known
// points of the pitch show their markings, the ball shows where the camera puts it, and every
// text the HUD drew came from the language database.
TEST(PitchFrame, KnownPointsAndTheBallShowWhereTheMatchCameraPutsThem) {
    // The first corner shows a corner flag, and the first goal the posts of its goal close up,
    // wherever open play happens to go in the steps taken.
    std::vector<std::string> moments = {"kickoff:100=k", "corner:20=c", "goal:10=g"};
    std::vector<std::string> names = {"k", "c", "g"};
    for (int step = 200; step <= 1400; step += 40) {
        names.push_back("s" + std::to_string(step));
        moments.push_back("step:" + std::to_string(step) + "=" + names.back());
    }
    const scene_test::FrameShotRun run =
        scene_test::runFrameShot("pitch_frames", moments, "-HEADLESS_RENDER_SIZE=640x360");
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    ASSERT_EQ(run.status, 0) << run.output;
    int checked = 0, found = 0, openPlay = 0, ballSeen = 0;
    std::vector<std::string> kinds, missed;
    std::vector<std::string> unseen;
    for (const std::string& name : names) {
        PitchFrame f;
        if (!readPitchFrame(run.folder, name, &f)) continue;
        ASSERT_EQ(f.info.landmarks.size(), 11u);
        for (const std::string& text : f.info.hudTexts)
            EXPECT_EQ(text.find("not found"), std::string::npos) << name << ": " << text;
        // A known point well inside the picture, not behind a person, and near enough for its
        // marking to cover a pixel: a line or a post wherever a metre shows 3.5 pixels, the
        // 22 cm spots from 8.
        for (const shot::Landmark& m : f.info.landmarks) {
            const float x = m.screen[0], y = m.screen[1];
            const bool spot = m.name.find("spot") != std::string::npos;
            if (!m.inFront || x < 8 || y < 8 || x >= float(f.image.width - 8) ||
                y >= float(f.image.height - 8) || m.pixelsPerMetre < (spot ? 8.0f : 3.5f) ||
                pitchHiddenByPerson(f.info, x, y))
                continue;
            ++checked;
            if (pitchMarkSeen(f, m)) {
                ++found;
                kinds.push_back(m.name.substr(0, m.name.find('-')));
            } else {
                missed.push_back(name + ":" + m.name);
            }
        }
        // Open play (phase 9) with the ball inside the picture.
        const float bx = f.info.ball[0], by = f.info.ball[1];
        if (f.info.phase != 9 || !f.info.ballInFront || bx < 3 || by < 3 ||
            bx >= float(f.image.width - 3) || by >= float(f.image.height - 3))
            continue;
        ++openPlay;
        if (pitchBallPixels(f) >= 2)
            ++ballSeen;
        else
            unseen.push_back(name);
    }
    EXPECT_GE(checked, 20);
    EXPECT_GE(found * 100, checked * 95) << "missed " << testing::PrintToString(missed);
    // The centre spot, a penalty spot, a corner and a goal post each show at least once.
    for (const char* kind : {"centre", "penalty", "corner", "post"})
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;
    EXPECT_EQ(run.output.find("texts not in the language database"), std::string::npos)
        << run.output;
    ASSERT_GE(openPlay, 15) << "open-play frames of the " << names.size() << " taken";
    EXPECT_GE(ballSeen * 100, openPlay * 95)
        << ballSeen << " of " << openPlay << "; not in " << testing::PrintToString(unseen);
    std::filesystem::remove_all(run.folder);
}

} // namespace
