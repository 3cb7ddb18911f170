// The ball as a viewer sees it: frames of short headless matches drawn offscreen through the
// match camera, each drawn a second time without the ball, so that the pixels that differ are
// the ball's own. In open play the ball's pixels lie where the camera projects the ball in at
// least 95% of the frames: the camera keeps the ball in the picture, and the ball is drawn there,
// large and bright enough to stand out from the grass behind it.
#include "match/match_state.h"
#include "tools/lib/frame_shot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace shot = Tools::FrameShot;

// How many pixels within `radius` of (x, y) differ between the two pictures by more than a
// faint shade (in any colour channel).
int differingPixelsNear(const shot::Image& a, const shot::Image& b, float x, float y,
                        float radius) {
    int count = 0;
    const int r = int(std::ceil(radius));
    for (int py = int(y) - r; py <= int(y) + r; ++py) {
        for (int px = int(x) - r; px <= int(x) + r; ++px) {
            if (px < 0 || py < 0 || px >= a.width || py >= a.height) continue;
            if (std::hypot(float(px) + 0.5f - x, float(py) + 0.5f - y) > radius) continue;
            const uint32_t p = a.at(px, py), q = b.at(px, py);
            int most = 0;
            for (int shift : {0, 8, 16})
                most =
                    std::max(most, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
            count += most > 40;
        }
    }
    return count;
}

TEST(CameraBallPixels, TheBallsPixelsAreWhereTheCameraPutsItInOpenPlay) {
    const std::string program = PITCHSIDE_BUILD_DIR "/frameshot";
    if (!fs::exists(program)) GTEST_SKIP() << "frameshot is not built";
    int openPlay = 0, found = 0;
    // Three matches of different teams and seeds, with short halves; a frame every 20 steps of
    // each over its first 24 seconds of play. A ball hidden behind a player's legs or held in the
    // keeper's hands is not found: that is the 5% allowed.
    const struct {
        int home, away, seed;
    } matches[] = {{3, 14, 4101}, {16, 5, 4202}, {3, 14, 5101}};
    // The three matches play at once, each in a frameshot of its own: the frames are read
    // only once all of them have ended, in the order of the table.
    struct Run {
        fs::path folder;
        std::vector<std::string> moments;
        std::string output;
        int status = -1;
    };
    std::vector<Run> runs(std::size(matches));
    // The frames and each run's files go however the test ends.
    struct Cleanup {
        const std::vector<Run>& runs;
        ~Cleanup() {
            for (const Run& run : runs)
                fs::remove_all(run.folder);
        }
    } cleanup{runs};
    std::vector<std::thread> players;
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& m = matches[i];
        Run& run = runs[i];
        run.folder =
            fs::temp_directory_path() /
            ("camera_ball_pixels_" + std::to_string(::getpid()) + "_" + std::to_string(m.seed));
        fs::remove_all(run.folder);
        fs::create_directories(run.folder);
        for (int step = 100; step <= 1200; step += 20)
            run.moments.push_back("step:" + std::to_string(step));
        players.emplace_back([&program, &run, m] {
            run.status = shot::runTool(
                program, run.folder.string(), run.moments,
                "--without-ball -HALF_SECONDS=30 -HOME_TEAM=" + std::to_string(m.home) +
                    " -AWAY_TEAM=" + std::to_string(m.away) +
                    " -SIMRAND_SEED=" + std::to_string(m.seed),
                &run.output, run.folder.string());
        });
    }
    for (std::thread& player : players)
        player.join();
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& m = matches[i];
        const fs::path& folder = runs[i].folder;
        const std::vector<std::string>& moments = runs[i].moments;
        const std::string& output = runs[i].output;
        if (output.find("no graphics device") != std::string::npos)
            GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
        ASSERT_EQ(runs[i].status, 0) << output;
        for (const std::string& moment : moments) {
            const std::string base = (folder / ("step" + moment.substr(5))).string();
            shot::ShotInfo info;
            shot::Image with, without;
            std::string error;
            ASSERT_TRUE(shot::readShotInfo(base + ".txt", &info, &error)) << error;
            if (info.phase != AI::PHASE_IN_PLAY) continue;
            ASSERT_TRUE(shot::readPng(base + ".png", &with, &error)) << error;
            ASSERT_TRUE(shot::readPng(base + ".noball.png", &without, &error)) << error;
            ASSERT_EQ(with.width, without.width);
            ASSERT_EQ(with.height, without.height);
            ++openPlay;
            // The ball spans a few pixels of a 640-pixel-wide frame from the match camera; the
            // search reaches a little past it, in proportion to the frame's width.
            const float radius = 6.0f * float(with.width) / 640.0f;
            const bool here = info.ballInFront && differingPixelsNear(with, without, info.ball[0],
                                                                      info.ball[1], radius) > 0;
            found += here;
            if (!here)
                std::printf("seed %d, step %d: no ball at (%.0f, %.0f)\n", m.seed, info.step,
                            info.ball[0], info.ball[1]);
        }
    }
    std::printf("the ball's pixels at its projected place in %d of %d open-play frames\n", found,
                openPlay);
    ASSERT_GE(openPlay, 40) << "frames of open play to look at";
    EXPECT_GE(found * 100, openPlay * 95);
}

} // namespace
