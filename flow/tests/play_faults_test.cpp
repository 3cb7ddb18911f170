// What a spectator would see go wrong in a CPU v CPU match, counted by the program's statistics
// line and traces over short matches of different pairs of teams and seeds: players away from
// their places when a kick-off is played, a ball in play outside the pitch, a loose ball left
// lying, an owner far from his ball, and players left off the pitch.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// Players keep moving and stay on the pitch. Over six short matches of different pairs and seeds,
// the position trace (after "match <n> <half width> <half length>", a line a step: step, phase,
// the ball, then "<x>:<z>:<state>:<outfield>" in metres for each slot of both elevens) shows no
// outfield player within a metre of one spot for 20 seconds of open play, and nobody more than
// 3 metres beyond a touch or goal line for more than 3 seconds of open play. Forwards once stood
// beside their markers for half a minute in a run whose target had lost its use, and a defender
// who had cleared the ball ran on 20 metres behind his goal line. The statistics line's own
// counts of both spells stay within the same limits.
TEST(PlayersOnThePitch, NobodyStandsStillOrStaysFarOffThePitchOverManySeeds) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    constexpr int kInPlay = 9;
    constexpr int kStillLimit = 20 * 50;  // steps: twenty seconds
    constexpr int kOutsideLimit = 3 * 50; // steps: three seconds
    constexpr double kStillRadius = 1.0, kFarOutside = 3.0;
    const struct {
        int home, away;
    } pairs[] = {{3, 14}, {17, 6}, {8, 12}, {15, 1}, {4, 18}, {11, 5}};
    constexpr int kFirstSeed = 401;
    int inPlaySteps = 0;
    for (size_t i = 0; i < std::size(pairs); ++i) {
        const int seed = kFirstSeed + int(i);
        const std::string which = std::to_string(pairs[i].home) + " v " +
                                  std::to_string(pairs[i].away) + ", seed " + std::to_string(seed);
        flow_test::TempWorkingFolder folder;
        std::string output;
        ASSERT_EQ(
            flow_test::runHeadlessMatch(
                pairs[i].home, pairs[i].away, seed,
                "-HALF_SECONDS=35 -POSITION_TRACE_FILE=positions.txt -MATCH_STATS_FILE=stats.csv",
                &output),
            0)
            << which << "\n"
            << output;
        ASSERT_EQ(first("completed"), 1) << which;
        const std::vector<std::string> lines = flow_test::readLines("positions.txt");
        ASSERT_GT(lines.size(), 1000u) << which;
        double halfWidth = 0.0, halfLength = 0.0;
        {
            std::istringstream head(lines.front());
            std::string word;
            int match = 0;
            ASSERT_TRUE(head >> word >> match >> halfWidth >> halfLength) << lines.front();
            ASSERT_EQ(word, "match");
        }
        struct Spot {
            double x = 0.0, z = 0.0;
            int still = 0, outside = 0;
            bool seen = false;
        } spots[22];
        int longestStill = 0, longestOutside = 0;
        std::string stillAt, outsideAt;
        for (size_t l = 1; l < lines.size() && lines[l].rfind("match", 0) != 0; ++l) {
            std::istringstream in(lines[l]);
            int step = 0, phase = 0;
            double ballX = 0.0, ballZ = 0.0;
            ASSERT_TRUE(in >> step >> phase >> ballX >> ballZ) << lines[l];
            const bool inPlay = phase == kInPlay;
            inPlaySteps += inPlay;
            for (int slot = 0; slot < 22; ++slot) {
                std::string entry;
                ASSERT_TRUE(in >> entry) << lines[l];
                Spot& s = spots[slot];
                double x = 0.0, z = 0.0;
                int state = 0, outfield = 0;
                const bool here = entry != "-" && std::sscanf(entry.c_str(), "%lf:%lf:%d:%d", &x,
                                                              &z, &state, &outfield) == 4;
                const double beyond = std::max(std::fabs(x) - halfWidth, std::fabs(z) - halfLength);
                s.outside = here && inPlay && beyond > kFarOutside ? s.outside + 1 : 0;
                if (s.outside > longestOutside) {
                    longestOutside = s.outside;
                    outsideAt = "slot " + std::to_string(slot) + " at step " +
                                std::to_string(step) + ": " + entry;
                }
                if (!here || !inPlay || !outfield || !s.seen ||
                    std::hypot(x - s.x, z - s.z) > kStillRadius) {
                    s.x = x;
                    s.z = z;
                    s.seen = here && inPlay && outfield;
                    s.still = 0;
                    continue;
                }
                if (++s.still > longestStill) {
                    longestStill = s.still;
                    stillAt = "slot " + std::to_string(slot) + " at step " + std::to_string(step) +
                              ": " + entry;
                }
            }
        }
        EXPECT_LT(longestStill, kStillLimit) << which << ": " << stillAt;
        EXPECT_LE(longestOutside, kOutsideLimit) << which << ": " << outsideAt;
        EXPECT_LT(first("still_spell"), kStillLimit) << which;
        EXPECT_LE(first("far_outside_spell"), kOutsideLimit) << which;
    }
    EXPECT_GT(inPlaySteps, int(std::size(pairs)) * 2000) << "the matches have open play";
}

} // namespace
