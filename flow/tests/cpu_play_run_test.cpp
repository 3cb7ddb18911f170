// CPU v CPU matches run by the program headless, over a block of consecutive seeds and varied
// pairs of teams: both sides play football with the ball (they pass, dribble, cross and shoot)
// and nobody leaves a loose ball lying. Play is emergent, so no single match is asked for a
// shot or a cross: the properties hold over the block, with margins measured on other seeds.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The first data row's value of a column of a match's statistics line (-1 when missing).
int cpuPlayStat(const std::string& folder, const std::string& name) {
    const std::vector<std::string> values = flow_test::column(folder + "/stats.csv", name);
    return values.empty() ? -1 : std::stoi(values.front());
}

// (A plain test, as the presentation's test of the same suite that reads the same matches is.)
TEST(CpuPlayRun, BothSidesPassDribbleCrossAndShootOverManySeeds) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    // Thirty matches of one-minute halves that may end level (no extra time), seeds 101-130, each
    // team of the default world's two leagues meeting another (the block the presentation's test
    // of this suite reads as well: each match is played once for both). In two minutes of play a
    // side nearly always completes passes and dribbles, but shoots or crosses in only some matches:
    // over 80 such matches on other seeds (201-240 and 301-340, these pairs) a match held a shot
    // 26 times, the home sides shot in 15 and the away sides in 12, and a cross came in 12 (the
    // build before the styles of play were set apart: 22, 12, 10 and 10). So a shot in a given
    // match is about a three-in-ten chance and a cross about one in seven. Each threshold below
    // fails by chance in about one block of seeds in a hundred of a sound game or less (a shot
    // in 3 of 30 at a chance of 0.3, a home or away shot at 0.15, a cross at 0.15), and at once
    // in a game whose side never shoots or crosses.
    const std::vector<flow_test::SharedMatch> block = flow_test::cpuMatchBlock();
    const std::vector<flow_test::PlayedMatch> played = flow_test::playSharedMatches(block, 2);
    const int kMatches = int(block.size());
    const char* sides[2] = {"home", "away"};
    int matchesWithShot[2] = {0, 0}, matchesWithCross = 0, matchesWithShotAtAll = 0;
    int matchesPassing[2] = {0, 0}, matchesDribbling[2] = {0, 0};
    for (int i = 0; i < kMatches; ++i) {
        const flow_test::SharedMatch& m = block[size_t(i)];
        const std::string& folder = played[size_t(i)].folder;
        const std::string which = std::to_string(m.home) + " v " + std::to_string(m.away) +
                                  ", seed " + std::to_string(m.seed);
        ASSERT_EQ(played[size_t(i)].status, 0)
            << which << "\n"
            << flow_test::readLines(folder + "/output.txt").size() << " lines of output in "
            << folder;
        ASSERT_EQ(cpuPlayStat(folder, "completed"), 1) << "the match runs to its end: " << which;
        int shots[2] = {}, crosses[2] = {};
        for (int s = 0; s < 2; ++s) {
            const std::string side = sides[s];
            const int attempts = cpuPlayStat(folder, side + "_pass_attempts");
            const int passes = cpuPlayStat(folder, side + "_passes");
            const int dribbles = cpuPlayStat(folder, side + "_dribbles");
            shots[s] = cpuPlayStat(folder, side + "_shots");
            crosses[s] = cpuPlayStat(folder, side + "_crosses");
            EXPECT_GE(attempts, passes) << which;
            ASSERT_GE(passes, 0) << which;
            ASSERT_GE(dribbles, 0) << which;
            matchesPassing[s] += passes > 0;
            matchesDribbling[s] += dribbles > 0;
            ASSERT_GE(shots[s], 0);
            ASSERT_GE(crosses[s], 0);
            matchesWithShot[s] += shots[s] > 0;
        }
        matchesWithShotAtAll += shots[0] + shots[1] > 0;
        matchesWithCross += crosses[0] + crosses[1] > 0;
        // A ball lying loose is always gone for: it never lies still in play for long (10
        // seconds of play at most; a ball nobody went to lay for the rest of the half).
        const int lying = cpuPlayStat(folder, "loose_ball_rest");
        EXPECT_GE(lying, 0) << which;
        EXPECT_LT(lying, 500) << which;
        std::printf("%s: shots %d-%d, crosses %d-%d, loose ball lying %d steps at most\n",
                    which.c_str(), shots[0], shots[1], crosses[0], crosses[1], lying);
    }
    std::printf("of %d matches: a shot in %d (home %d, away %d), a cross in %d\n", kMatches,
                matchesWithShotAtAll, matchesWithShot[0], matchesWithShot[1], matchesWithCross);
    // A side completes passes and dribbles in all but the odd match: a weak side pinned back by a
    // strong one for two minutes may do neither (over 40 matches on other seeds every side did
    // both, the fewest passes being 3), but never in more than a couple.
    for (int s = 0; s < 2; ++s) {
        EXPECT_GE(matchesPassing[s], kMatches - 2) << sides[s] << " sides complete passes";
        EXPECT_GE(matchesDribbling[s], kMatches - 2) << sides[s] << " sides dribble";
    }
    EXPECT_GE(matchesWithShot[0], 1) << "the home sides shoot";
    EXPECT_GE(matchesWithShot[1], 1) << "the away sides shoot";
    EXPECT_GE(matchesWithShotAtAll, 3) << "the sides shoot";
    EXPECT_GE(matchesWithCross, 1) << "the sides cross";
}

} // namespace
