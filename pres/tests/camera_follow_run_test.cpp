// Whole headless matches with short periods, played by the program: the match camera follows
// the ball, so that the ball lies inside the picture on at least 95% of the steps in play. The
// program says at its end on how many steps in play the ball projected inside the view.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// Runs the program headless in a fresh folder; its output, or empty when it failed.
std::string camRunMatch(const std::string& settings) {
    const fs::path folder =
        fs::temp_directory_path() /
        ("camera_follow_" + std::to_string(::getpid()) + "_" + std::to_string(std::rand()));
    fs::create_directories(folder);
    const std::string command =
        "cd \"" + folder.string() + "\" && PITCHSIDE_CONFIG_DIR=\"" + folder.string() +
        "/config\" " PITCHSIDE_BUILD_DIR "/pitchside -HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 "
        "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 "
        "-HALF_SECONDS=10 " +
        settings + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        const int status = pclose(pipe);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) output += "\n(the program failed)";
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return output;
}

TEST(CameraFollowRun, TheBallStaysInThePictureThroughWholeMatches) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    // Different teams, seeds and camera styles: the default player camera, the broadcast
    // camera and the end-to-end camera, which turns with the side in possession.
    const struct {
        int home, away, seed, scheme;
    } runs[] = {{1, 11, 101, 0}, {2, 1, 202, 1}, {11, 2, 303, 2}};
    for (const auto& r : runs) {
        const std::string output = camRunMatch("-HOME_TEAM=" + std::to_string(r.home) +
                                               " -AWAY_TEAM=" + std::to_string(r.away) +
                                               " -SIMRAND_SEED=" + std::to_string(r.seed) +
                                               " -OPTIONS/CAMERA=" + std::to_string(r.scheme));
        int inView = -1, inPlay = -1;
        const size_t at = output.find("CAMERA - the ball was in view on ");
        ASSERT_NE(at, std::string::npos) << output;
        ASSERT_EQ(std::sscanf(output.c_str() + at, "CAMERA - the ball was in view on %d of %d",
                              &inView, &inPlay),
                  2);
        std::printf("scheme %d, seed %d: the ball in view on %d of %d steps in play\n", r.scheme,
                    r.seed, inView, inPlay);
        EXPECT_GT(inPlay, 1000) << "a match of play";
        EXPECT_GE(inView * 100, inPlay * 95) << "scheme " << r.scheme << ", seed " << r.seed;
    }
}

} // namespace
