// What a spectator would see go wrong in a CPU v CPU match, counted by the program's statistics
// line over short matches of different pairs of teams and seeds: players away from their places
// when a kick-off is played, a ball in play outside the pitch, a loose ball left lying, and an
// owner far from his ball.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The first data row's value of a column, as a number (-1 when missing).
int first(const std::string& name) {
    const std::vector<std::string> values = flow_test::column("stats.csv", name);
    return values.empty() ? -1 : std::stoi(values.front());
}

TEST(PlayFaults, KickOffsRestartsAndLooseBallsOverSeveralMatches) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    struct Match {
        int home, away, seed;
    } matches[] = {{2, 13, 11}, {5, 4, 12}, {16, 7, 13}};
    for (const Match& m : matches) {
        const std::string which = std::to_string(m.home) + " v " + std::to_string(m.away) +
                                  ", seed " + std::to_string(m.seed);
        flow_test::TempWorkingFolder folder;
        std::string output;
        ASSERT_EQ(flow_test::runHeadlessMatch(m.home, m.away, m.seed,
                                              "-HALF_SECONDS=20 -MATCH_STATS_FILE=stats.csv",
                                              &output),
                  0)
            << which << "\n"
            << output;
        EXPECT_EQ(first("completed"), 1) << which;
        // Every player stands in his own half at his kick-off place (the kick-off pair at the
        // centre spot) when a kick-off is played: at a half's start as much as after a goal.
        EXPECT_EQ(first("kickoff_misplaced"), 0) << which;
        // A ball outside the pitch is never in play.
        EXPECT_EQ(first("outside_in_play"), 0) << which;
        // A loose ball lying still is gone for within a few seconds.
        EXPECT_LT(first("loose_ball_rest"), 500) << which;
        // An owner never stays far from the ball he owns: one it has got away from lets it go.
        EXPECT_LT(first("owner_far"), 90) << which;
    }
}

} // namespace
