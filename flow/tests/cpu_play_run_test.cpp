// Whole CPU v CPU matches of the game's default length, run by the program headless: both sides
// play football with the ball (they pass, dribble, cross and shoot) and nobody leaves a loose
// ball lying. The statistics line's counts of each side's passes, dribbles, crosses and shots
// are printed for the record.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using flow_test::column;

class CpuPlayRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside"))
            GTEST_SKIP() << "the program is not built";
    }
    flow_test::TempWorkingFolder folder_;
};

// The first data row's value of a column, as a number (-1 when missing).
int first(const std::string& name) {
    const std::vector<std::string> values = column("stats.csv", name);
    return values.empty() ? -1 : std::stoi(values.front());
}

TEST_F(CpuPlayRun, BothSidesPassDribbleCrossAndShootInDefaultLengthMatches) {
    // The default halves (no length setting). A side crosses about once and shoots a few times
    // in a default-length match, so in one match a side may do neither without a fault: the
    // counts are taken over two matches of consecutive seeds, and crosses over both sides.
    const char* sides[2] = {"home", "away"};
    struct Totals {
        int attempts = 0, passes = 0, dribbles = 0, crosses = 0, shots = 0;
    } totals[2];
    for (int seed : {23, 24}) {
        fs::remove("stats.csv");
        std::string output;
        ASSERT_EQ(flow_test::runGame("-HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 "
                                     "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 "
                                     "-HOME_TEAM=1 -AWAY_TEAM=2 -MATCH_STATS_FILE=stats.csv "
                                     "-SIMRAND_SEED=" +
                                         std::to_string(seed),
                                     &output),
                  0)
            << output;
        ASSERT_EQ(first("completed"), 1) << "the match runs to its end (seed " << seed << ")";
        for (int i = 0; i < 2; ++i) {
            const std::string s = sides[i];
            const int attempts = first(s + "_pass_attempts"), passes = first(s + "_passes");
            const int dribbles = first(s + "_dribbles"), crosses = first(s + "_crosses");
            const int shots = first(s + "_shots"), onTarget = first(s + "_on_target");
            const int goals = first(s + "_goals");
            std::printf("seed %d, %s: %d passes completed of %d, %d dribbles, %d crosses, %d "
                        "shots (%d on target), %d goals\n",
                        seed, sides[i], passes, attempts, dribbles, crosses, shots, onTarget,
                        goals);
            EXPECT_GE(attempts, passes);
            totals[i].attempts += attempts;
            totals[i].passes += passes;
            totals[i].dribbles += dribbles;
            totals[i].crosses += crosses;
            totals[i].shots += shots;
        }
        // A ball lying loose is always gone for: it never lies still in play for long (10
        // seconds of play at most; a ball nobody went to lay for the rest of the half).
        const int lying = first("loose_ball_rest");
        std::printf("seed %d: longest spell of a loose ball lying still in play: %d steps\n", seed,
                    lying);
        EXPECT_GE(lying, 0);
        EXPECT_LT(lying, 500);
    }
    for (int i = 0; i < 2; ++i) {
        const std::string s = sides[i];
        EXPECT_GT(totals[i].passes, 0) << s << " completes passes";
        EXPECT_GT(totals[i].dribbles, 0) << s << " dribbles";
        EXPECT_GT(totals[i].shots, 0) << s << " shoots";
    }
    // Crosses are rarer (about one a side in a default-length match): the two matches have some.
    EXPECT_GT(totals[0].crosses + totals[1].crosses, 0) << "the sides cross";
}

} // namespace
