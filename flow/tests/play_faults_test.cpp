// What a spectator would see go wrong in a CPU v CPU match, counted by the program's statistics
// line and traces over short matches of different pairs of teams and seeds: players away from
// their places when a kick-off is played, a ball in play outside the pitch, a loose ball left
// lying, an owner far from his ball, and players left off the pitch.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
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

// Nobody is left off the pitch. Over twenty short matches of different pairs and seeds, the
// outside trace (a line a step: step, phase, players more than a metre and a half beyond a touch or
// goal line, players a restart is sending as far beyond one, the ball and its owner, then
// "<side>/<slot>:<state>:<x>:<z>" for each man outside and "T..." for each place beyond a line)
// shows no restart sending anyone but its taker off the pitch, and nobody standing off it while
// the ball is in play for longer than a throw-in takes here (the ball out, fetched and thrown in
// about 3.5 seconds, 175 steps; a thrower steps back on at once). A free kick beside a line once
// sent men beyond it, where they stayed until the next kick-off; and a throw-in once struck a
// team-mate at the thrower's feet and went straight out again.
TEST(LeftOffThePitch, NobodyIsLeftThereOverTwentyMatches) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    constexpr int kInPlay = 9;
    constexpr int kLongestOutside = 250; // steps: five seconds
    const struct {
        int home, away;
    } pairs[] = {{2, 13}, {5, 4},   {16, 7}, {1, 11},  {12, 3}, {8, 17}, {14, 6},
                 {3, 15}, {11, 18}, {7, 1},  {13, 2},  {4, 16}, {18, 5}, {6, 12},
                 {15, 8}, {17, 14}, {1, 3},  {11, 12}, {2, 7},  {13, 18}};
    constexpr int kFirstSeed = 201;
    int restarts = 0, throwIns = 0, thrownOut = 0;
    for (size_t i = 0; i < std::size(pairs); ++i) {
        const int seed = kFirstSeed + int(i);
        const std::string which = std::to_string(pairs[i].home) + " v " +
                                  std::to_string(pairs[i].away) + ", seed " + std::to_string(seed);
        flow_test::TempWorkingFolder folder;
        std::string output;
        ASSERT_EQ(
            flow_test::runHeadlessMatch(
                pairs[i].home, pairs[i].away, seed,
                "-HALF_SECONDS=15 -OUTSIDE_TRACE_FILE=outside.txt -MATCH_STATS_FILE=stats.csv",
                &output),
            0)
            << which << "\n"
            << output;
        ASSERT_EQ(first("completed"), 1) << which;
        std::map<std::string, int> spell; // each man's steps off the pitch in play so far
        int longest = 0, lastPhase = -1;
        const std::vector<std::string> lines = flow_test::firstMatchLines("outside.txt");
        ASSERT_GT(lines.size(), 1000u) << which;
        for (const std::string& line : lines) {
            std::istringstream in(line);
            int step = 0, phase = 0, outside = 0, sent = 0;
            std::string ballX, ballZ, owner;
            ASSERT_TRUE(in >> step >> phase >> outside >> sent >> ballX >> ballZ >> owner) << line;
            if (phase != lastPhase && phase >= 0 && phase <= 6) ++restarts;
            lastPhase = phase;
            EXPECT_EQ(sent, 0) << which << ": a restart sends a man off the pitch: " << line;
            std::map<std::string, int> now;
            int listed = 0;
            for (std::string man; in >> man;) {
                if (man[0] == 'T') continue;
                ++listed;
                const std::string who = man.substr(0, man.find(':'));
                now[who] = phase == kInPlay ? spell[who] + 1 : 0;
                longest = std::max(longest, now[who]);
            }
            EXPECT_EQ(listed, outside) << line;
            spell = now;
        }
        EXPECT_LE(longest, kLongestOutside) << which;
        // The statistics line counts the same.
        EXPECT_EQ(first("outside_spell"), longest) << which;
        EXPECT_EQ(first("restarts_sent_outside"), 0) << which;
        throwIns += first("home_throw_ins") + first("away_throw_ins");
        thrownOut += first("throw_ins_out");
    }
    EXPECT_GT(restarts, 20 * 5) << "the matches have restarts to set";
    // No throw-in goes straight out of play again, untouched by anyone but its thrower.
    EXPECT_GT(throwIns, 10) << "the matches have throw-ins";
    EXPECT_EQ(thrownOut, 0) << "of " << throwIns << " throw-ins";
}

} // namespace
