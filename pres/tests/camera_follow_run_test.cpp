// Whole headless matches with short periods, played by the program with its presentation: the
// match camera keeps the ball inside the picture (the part of it that a 4:3 and a 16:9 frame
// both show) on at least 95% of the steps in play and 90% of the replay frames, the players who
// made a replayed chance are in 90% of its frames, and every corner struck has its taker and the
// players in the penalty area in the picture. The program says at
// its end how the camera did.
#include <gtest/gtest.h>

#include <cctype>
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

// The first "N of M" of the camera's line that says `what`; false when there is no such line.
bool camCounts(const std::string& output, const char* what, int* n, int* m) {
    const size_t at = output.find(what);
    if (at == std::string::npos) return false;
    const size_t begin = output.rfind('\n', at) + 1; // npos + 1 is 0: the first line
    const std::string line = output.substr(begin, output.find('\n', at) - begin);
    if (line.rfind("CAMERA - ", 0) != 0) return false;
    for (size_t i = 0; i < line.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(line[i])) &&
            std::sscanf(line.c_str() + i, "%d of %d", n, m) == 2)
            return true;
    return false;
}

TEST(CameraFollowRun, TheBallAndTheCornersStayInThePictureThroughWholeMatches) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    // Different teams, seeds and camera styles: the default player camera, the broadcast
    // camera and the end-to-end camera, which turns with the side in possession.
    const struct {
        int home, away, seed, scheme;
    } runs[] = {{1, 11, 101, 0}, {2, 1, 202, 1}, {11, 2, 303, 2}};
    int replayFrames = 0, makersCounted = 0;
    for (const auto& r : runs) {
        const std::string output = camRunMatch("-HOME_TEAM=" + std::to_string(r.home) +
                                               " -AWAY_TEAM=" + std::to_string(r.away) +
                                               " -SIMRAND_SEED=" + std::to_string(r.seed) +
                                               " -OPTIONS/CAMERA=" + std::to_string(r.scheme));
        const std::string run =
            "scheme " + std::to_string(r.scheme) + ", seed " + std::to_string(r.seed);
        int inView = -1, inPlay = -1;
        ASSERT_TRUE(camCounts(output, " steps in play", &inView, &inPlay)) << output;
        EXPECT_GT(inPlay, 1000) << "a match of play";
        EXPECT_GE(inView * 100, inPlay * 95) << run;
        // A match without a replay or a corner says nothing of them.
        int replayIn = 0, replays = 0;
        if (camCounts(output, " replay frames", &replayIn, &replays)) {
            EXPECT_GE(replayIn * 100, replays * 90) << run;
        }
        replayFrames += replays;
        // The players who made a replayed chance: the one on the ball, and the last to have it
        // while his pass or shot travels, stay in the replay's picture.
        int makerIn = 0, makerFrames = 0;
        if (camCounts(output, " frames of the replays", &makerIn, &makerFrames)) {
            EXPECT_GE(makerIn * 100, makerFrames * 90) << run;
        }
        makersCounted += makerFrames;
        int cornersIn = 0, corners = 0;
        if (camCounts(output, " corners had their taker", &cornersIn, &corners)) {
            EXPECT_EQ(cornersIn, corners) << run << ": every corner's players in the picture";
        }
        std::printf("%s: the ball in view on %d of %d steps in play and %d of %d replay frames; "
                    "the chance's makers on %d of %d; corners with their players in view: %d of "
                    "%d\n",
                    run.c_str(), inView, inPlay, replayIn, replays, makerIn, makerFrames, cornersIn,
                    corners);
    }
    EXPECT_GT(replayFrames, 0) << "the matches showed replays";
    EXPECT_GT(makersCounted, 0) << "the replays showed who made their chances";
}

} // namespace
