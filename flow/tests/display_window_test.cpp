// The program with a display (a virtual X server): it opens its window and its sound output (SDL's
// dummy audio driver), begins and presents a frame of the scene renderer for every loop frame at
// the loop's rate without keeping a processor busy between frames while the mixer thread renders
// sound, and closes cleanly. Skipped where no Xvfb is installed.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool xvfbInstalled() {
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

TEST(ProgramWithDisplay, OpensItsWindowAndSoundPresentsFramesAndClosesCleanly) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    flow_test::TempWorkingFolder folder;
    flow_test::VirtualDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    // The front end runs 120 frames, then the automatic exit ends the program. The intro movie
    // is left out ("VIDEO" 0): it shows its pictures at the movie's own rate, not the menus'.
    const std::string command =
        "DISPLAY=" + display.display() + " SDL_AUDIODRIVER=dummy PITCHSIDE_CONFIG_DIR=\"" +
        fs::current_path().string() +
        "/config\" " PITCHSIDE_BUILD_DIR "/pitchside -WINDOWED=1 -AUTO_EXIT_ENABLED=1 "
        "-AUTO_EXIT_FE_PASSES=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=120 -AUDIO=1 -VIDEO=0 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    // The default window is 16:9, and the renderer draws at the window's own size.
    EXPECT_NE(output.find("APP - window 1280x720\n"), std::string::npos) << output;
    EXPECT_NE(output.find("GFX - display open: 1280x720\n"), std::string::npos) << output;
    unsigned frames = 0;
    double seconds = 0.0, processor = 0.0;
    const size_t at = output.find("GFX - display closed: ");
    ASSERT_NE(at, std::string::npos) << output;
    double gameThread = 0.0;
    ASSERT_EQ(std::sscanf(output.c_str() + at,
                          "GFX - display closed: %u frames presented in %lf s (%lf s of processor "
                          "time, %lf s in the game's thread)",
                          &frames, &seconds, &processor, &gameThread),
              4);
    EXPECT_LE(gameThread, processor + 0.05) << "the game's thread is part of the process";
    EXPECT_GE(frames, 120u);
    ASSERT_GT(seconds, 0.0);
    // Real time with a display: frames come at the front end's rate (at most 30 a second), never
    // faster; the lower bound only says the loop was not stalled.
    const double rate = double(frames - 1) / seconds;
    EXPECT_LE(rate, 36.0) << frames << " frames in " << seconds << " s";
    EXPECT_GE(rate, 5.0) << frames << " frames in " << seconds << " s";

    // Sound: the library opened the device in the game's layout, the mixer thread ran for as long
    // as the frames took (a cycle every 10 ms) and rendered ahead of the device, then ended.
    EXPECT_NE(output.find("SND - output open: 22050 Hz, "), std::string::npos) << output;
    EXPECT_NE(output.find("SND - mixer thread started"), std::string::npos) << output;
    EXPECT_NE(output.find("SND - mixer thread ended"), std::string::npos) << output;
    const size_t closed = output.find("SND - output closed: ");
    ASSERT_NE(closed, std::string::npos) << output;
    unsigned long long cycles = 0, rendered = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + closed, "SND - output closed: %llu cycles, %llu frames",
                          &cycles, &rendered),
              2);
    EXPECT_GE(double(cycles), seconds * 100.0 * 0.5) << output;
    EXPECT_GE(double(rendered), seconds * 22050.0 * 0.9) << output;
    // Paced: between frames the game waits for its next tick. A loop that spun would keep its
    // thread busy the whole time (a share of 1); a paced one stays well under. The rasteriser's
    // threads, which fill the menus' drawn pitch at every frame, and the mixer's are not the
    // loop's and are left out.
    EXPECT_LT(gameThread / seconds, 0.9) << gameThread << " s of the game's thread (" << processor
                                         << " s over all threads) in " << seconds << " s";
}

} // namespace
