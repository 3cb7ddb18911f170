// A whole headless match with short periods, its restarts taken by the players: both sides kick
// off, the ball passes between players, every stoppage is resumed, and a drawn tie's shoot-out is
// kicked through to the end of the match. The program's phase trace tells each change of phase.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct PhaseChange {
    int step, phase, side;
};

// The phase changes of the first match in a phase trace.
std::vector<PhaseChange> firstMatchPhases(const std::string& path) {
    std::vector<PhaseChange> changes;
    bool inFirst = false;
    for (const std::string& line : flow_test::readLines(path)) {
        if (line.rfind("match ", 0) == 0) {
            if (inFirst) break;
            inFirst = line == "match 1";
            continue;
        }
        if (!inFirst) continue;
        PhaseChange c{};
        std::istringstream in(line);
        if (in >> c.step >> c.phase >> c.side) changes.push_back(c);
    }
    return changes;
}

// Match phases as the trace writes them.
constexpr int kKickOff = 0, kFreeKick = 5, kShootOutKick = 6, kShootOutKickTaken = 7, kInPlay = 9,
              kMatchOver = 17;

TEST(RestartFlow, PlayersTakeEveryRestartOfAWholeMatch) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    flow_test::TempWorkingFolder folder;
    std::string output;
    ASSERT_EQ(flow_test::runGame("-HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 "
                                 "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 "
                                 "-HOME_TEAM=1 -AWAY_TEAM=11 -HALF_SECONDS=20 -SIMRAND_SEED=3 "
                                 "-PHASE_TRACE_FILE=phases.txt -MATCH_STATS_FILE=stats.csv",
                                 &output),
              0)
        << output;
    EXPECT_EQ(flow_test::column("stats.csv", "completed").front(), "1");

    const std::vector<PhaseChange> phases = firstMatchPhases("phases.txt");
    ASSERT_FALSE(phases.empty());
    bool kickedOff[2] = {false, false};
    int restarts = 0;
    for (size_t i = 0; i < phases.size(); ++i) {
        const PhaseChange& c = phases[i];
        const bool last = i + 1 == phases.size();
        if (c.phase == kKickOff) kickedOff[c.side] = true;
        // A restart is taken: play goes on from it, nothing else comes between.
        if (c.phase >= kKickOff && c.phase <= kFreeKick) {
            ++restarts;
            ASSERT_FALSE(last) << "the restart at step " << c.step << " was never taken";
            EXPECT_EQ(phases[i + 1].phase, kInPlay)
                << "the restart (phase " << c.phase << ") at step " << c.step;
        }
        if (c.phase == kShootOutKick) {
            ASSERT_FALSE(last) << "the shoot-out kick at step " << c.step << " was never taken";
            EXPECT_EQ(phases[i + 1].phase, kShootOutKickTaken) << "at step " << c.step;
        }
    }
    EXPECT_TRUE(kickedOff[0]) << "the home side kicks off";
    EXPECT_TRUE(kickedOff[1]) << "the away side kicks off";
    EXPECT_GE(restarts, 4) << "two halves' kick-offs and some stoppages";
    EXPECT_EQ(phases.back().phase, kMatchOver);

    // The ball passes between players of both sides.
    for (const char* key :
         {"home_possession", "away_possession", "home_pass_attempts", "away_pass_attempts"})
        EXPECT_GT(std::stoi(flow_test::column("stats.csv", key).front()), 0) << key;
    std::printf("%d restarts; passes home %s of %s, away %s of %s\n", restarts,
                flow_test::column("stats.csv", "home_passes").front().c_str(),
                flow_test::column("stats.csv", "home_pass_attempts").front().c_str(),
                flow_test::column("stats.csv", "away_passes").front().c_str(),
                flow_test::column("stats.csv", "away_pass_attempts").front().c_str());
}

} // namespace
