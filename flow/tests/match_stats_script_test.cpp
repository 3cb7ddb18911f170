// The statistics script's short form, run against the built program: it plays its matches,
// counts every failed match as a failure (and says which), and refuses bad fixtures unplayed.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ScriptRun {
    int status = -1;
    std::string out;
};

class MatchStatsScript : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside"))
            GTEST_SKIP() << "the program is not built";
    }
    // Runs the script on the built program with two matches at once, its work in this folder.
    ScriptRun run(const std::string& arguments) {
        const std::string command =
            "PS_PROGRAM=" PITCHSIDE_BUILD_DIR "/pitchside PS_JOBS=2 "
            "PS_STATS_WORK=\"" +
            folder_.path() + "/work\" bash " PITCHSIDE_SOURCE_DIR "/scripts/match-stats.sh " +
            arguments + " 2>&1";
        ScriptRun result;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return result;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.out.append(buffer, n);
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }
    flow_test::TempWorkingFolder folder_;
};

// Two matches of five-second halves: both complete and are counted, the table has the draw and
// 0-0 shares, and such short matches can only leave figures out of range (status 1), never
// failed ones (status 3).
TEST_F(MatchStatsScript, ShortMatchesAreCountedAndCheckedAgainstTheRanges) {
    const ScriptRun r = run("-n 2 --seeds 5 --pairs 1-11,12-2 -HALF_SECONDS=5");
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.out;
    EXPECT_NE(r.out.find("2 completed matches, 0 failed"), std::string::npos) << r.out;
    for (const char* figure :
         {"0-0 %", "goals", "their standard deviation", "home wins %", "away wins %", "red cards",
          "home possession %", "possession changes", "median spell"})
        EXPECT_NE(r.out.find(figure), std::string::npos) << figure << "\n" << r.out;
    EXPECT_EQ(r.out.find("not counted"), std::string::npos) << r.out;
    const std::string stats = folder_.path() + "/work/stats.csv";
    // The ground an outfield player covers: some, and no more than a sprint at 10 m/s from the
    // first step to the last; the shares of fast and slow time are shares of the same time.
    const std::vector<std::string> km = flow_test::column(stats, "outfield_km");
    const std::vector<std::string> steps = flow_test::column(stats, "steps");
    const std::vector<std::string> fast = flow_test::column(stats, "outfield_fast_pct");
    const std::vector<std::string> walk = flow_test::column(stats, "outfield_walk_pct");
    ASSERT_EQ(km.size(), 2u);
    ASSERT_EQ(steps.size(), 2u);
    ASSERT_EQ(fast.size(), 2u);
    ASSERT_EQ(walk.size(), 2u);
    for (size_t i = 0; i < km.size(); ++i) {
        EXPECT_GT(std::stod(km[i]), 0.0);
        EXPECT_LE(std::stod(km[i]) * 1000.0, 10.0 * std::stod(steps[i]) / 50.0) << km[i];
        EXPECT_GE(std::stod(fast[i]), 0.0);
        EXPECT_GE(std::stod(walk[i]), 0.0);
        EXPECT_LE(std::stod(fast[i]) + std::stod(walk[i]), 100.0);
    }
    // A change of possession takes at least a step of each side's spell.
    const std::vector<std::string> changes = flow_test::column(stats, "possession_changes");
    ASSERT_EQ(changes.size(), 2u);
    for (size_t i = 0; i < changes.size(); ++i) {
        EXPECT_GE(std::stoi(changes[i]), 0);
        EXPECT_LE(2 * std::stoi(changes[i]), std::stoi(steps[i]));
    }
    // The time in play is part of the match, and the table gives its mean in minutes.
    const std::vector<std::string> inPlay = flow_test::column(stats, "in_play_s");
    ASSERT_EQ(inPlay.size(), 2u);
    for (size_t i = 0; i < inPlay.size(); ++i) {
        EXPECT_GT(std::stod(inPlay[i]), 0.0);
        EXPECT_LE(std::stod(inPlay[i]), std::stod(steps[i]) / 50.0);
    }
    const size_t minutes = r.out.find("minutes of play");
    ASSERT_NE(minutes, std::string::npos) << r.out;
    EXPECT_NEAR(std::stod(r.out.substr(minutes + 15)),
                (std::stod(inPlay[0]) + std::stod(inPlay[1])) / 120.0, 0.051)
        << r.out;
    EXPECT_EQ(flow_test::column(stats, "home_team"), (std::vector<std::string>{"1", "12"}));
    EXPECT_EQ(flow_test::column(stats, "completed"), (std::vector<std::string>{"1", "1"}));
    // The draw share is that of the lines: a level match ends level after its second half.
    const std::vector<std::string> home = flow_test::column(stats, "home_goals");
    const std::vector<std::string> away = flow_test::column(stats, "away_goals");
    ASSERT_EQ(home.size(), 2u);
    int drawn = 0, homeWins = 0, awayWins = 0;
    for (size_t i = 0; i < home.size(); ++i) {
        drawn += home[i] == away[i];
        homeWins += std::stoi(home[i]) > std::stoi(away[i]);
        awayWins += std::stoi(home[i]) < std::stoi(away[i]);
    }
    for (const auto& [label, count] : {std::pair<std::string, int>{"draws %", drawn},
                                       {"home wins %", homeWins},
                                       {"away wins %", awayWins}}) {
        const size_t at = r.out.find(label);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_DOUBLE_EQ(std::stod(r.out.substr(at + label.size())), 50.0 * count) << r.out;
    }
    // How the stronger side's share follows the rating gap: the slope through an even share at
    // no gap, per 10 points, and the two sides' pass completion, from the same lines.
    const auto numbers = [&](const char* name) {
        std::vector<double> out;
        for (const std::string& cell : flow_test::column(stats, name))
            out.push_back(std::stod(cell));
        return out;
    };
    const std::vector<double> hr = numbers("home_rating"), ar = numbers("away_rating");
    const std::vector<double> hp = numbers("home_possession"), ap = numbers("away_possession");
    const std::vector<double> hpa = numbers("home_pass_attempts"),
                              apa = numbers("away_pass_attempts");
    const std::vector<double> hps = numbers("home_passes"), aps = numbers("away_passes");
    ASSERT_EQ(hr.size(), 2u);
    double squares = 0.0, shares = 0.0, strongTried = 0.0, strongMade = 0.0, weakTried = 0.0,
           weakMade = 0.0;
    for (size_t i = 0; i < hr.size(); ++i) {
        ASSERT_NE(hr[i], ar[i]) << "the pairs are meant to be unequal";
        const bool home = hr[i] > ar[i];
        const double gap = std::fabs(hr[i] - ar[i]);
        squares += gap * gap;
        shares += gap * ((home ? hp[i] : ap[i]) - 50.0);
        strongTried += home ? hpa[i] : apa[i];
        strongMade += home ? hps[i] : aps[i];
        weakTried += home ? apa[i] : hpa[i];
        weakMade += home ? aps[i] : hps[i];
    }
    const std::string slopeLabel = "per 10 points of gap";
    const size_t slope = r.out.find(slopeLabel);
    ASSERT_NE(slope, std::string::npos) << r.out;
    EXPECT_NEAR(std::stod(r.out.substr(slope + slopeLabel.size())), 10.0 * shares / squares, 0.051)
        << r.out;
    const std::string passingLabel = "its pass completion %";
    const size_t passing = r.out.find(passingLabel, slope);
    ASSERT_NE(passing, std::string::npos) << r.out;
    const std::string completion = r.out.substr(passing + passingLabel.size());
    const size_t against = completion.find("weaker side's ");
    ASSERT_NE(against, std::string::npos) << r.out;
    // A side that tried no pass in such short halves has no completion: "-".
    const auto expectShare = [&](std::string text, double made, double tried) {
        text.erase(0, text.find_first_not_of(' '));
        if (tried == 0.0)
            EXPECT_EQ(text.substr(0, 1), "-") << r.out;
        else
            EXPECT_NEAR(std::stod(text), 100.0 * made / tried, 0.051) << r.out;
    };
    expectShare(completion, strongMade, strongTried);
    expectShare(completion.substr(against + 14), weakMade, weakTried);
}

// A match whose program fails (its statistics file cannot be written) is a failure of the run,
// named with its fixture and seed, even when it is the first.
TEST_F(MatchStatsScript, FailedMatchesAreCountedAndNamed) {
    const ScriptRun r =
        run("-n 2 --seeds 3 --pairs 4-14 -HALF_SECONDS=5 -MATCH_STATS_FILE=no/such/stats.csv");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("match 0 (4 v 14, seed 3) failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("match 1 (4 v 14, seed 4) failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 of 2 matches failed"), std::string::npos) << r.out;
}

TEST_F(MatchStatsScript, BadArgumentsAreRefusedUnplayed) {
    for (const char* arguments : {"--pairs 1-", "--pairs 1-2,x", "--seeds -1", "-n 0", "--pairs"}) {
        const ScriptRun r = run(arguments);
        EXPECT_EQ(r.status, 2) << arguments << "\n" << r.out;
        EXPECT_EQ(r.out.find("Playing"), std::string::npos) << arguments << "\n" << r.out;
    }
}

} // namespace
