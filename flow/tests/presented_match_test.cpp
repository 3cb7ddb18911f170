// Seeded headless matches with the presentation running: every stoppage is shown by its
// scripts, whose restart release lets play go on, so each match reaches its end. A restart that
// no script releases would hold the match until the time limit stops it.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A presented match that ended normally: its program's status, its statistics line completed,
// and no script dropped from a full queue (each is named when it is: none may be lost).
void expectEndedNormally(const flow_test::PlayedMatch& played, const std::string& which) {
    const std::string output = [&] {
        std::string text;
        for (const std::string& line : flow_test::readLines(played.folder + "/output.txt"))
            text += line + "\n";
        return text;
    }();
    ASSERT_EQ(played.status, 0) << which << (played.status == 124 ? ": stalled\n" : "\n") << output;
    const std::vector<std::string> completed =
        flow_test::column(played.folder + "/stats.csv", "completed");
    ASSERT_FALSE(completed.empty()) << which;
    EXPECT_EQ(completed.front(), "1") << which;
    EXPECT_EQ(output.find("dropped"), std::string::npos) << which << "\n" << output;
}

std::string describe(const flow_test::SharedMatch& m) {
    return std::to_string(m.home) + " v " + std::to_string(m.away) + ", seed " +
           std::to_string(m.seed);
}

struct PresentedClip {
    int step = 0, kind = 0, scorer = -1;
    std::string name;
    std::vector<int> actors;
};

// The clips of the first match of a sequence trace.
std::vector<PresentedClip> presentedMatchClips(const std::string& path) {
    std::vector<PresentedClip> clips;
    for (const std::string& line : flow_test::firstMatchLines(path)) {
        std::istringstream in(line);
        PresentedClip c;
        char tag = 0;
        if (!(in >> c.step >> tag >> c.name >> c.kind >> c.scorer) || tag != 'C') continue;
        for (int figure; in >> figure;)
            c.actors.push_back(figure);
        clips.push_back(c);
    }
    return clips;
}

constexpr int kPresentedKickOff = 0, kPresentedInPlay = 9, kPresentedGoal = 13;

// The goals of the first match of a commentary trace: the step of each and whether it was an
// own goal ("<step> G <restart kind> <advantage> <period kind> <own goal>").
std::vector<std::pair<int, bool>> presentedMatchGoals(const std::string& path) {
    std::vector<std::pair<int, bool>> goals;
    for (const std::string& line : flow_test::firstMatchLines(path)) {
        std::istringstream in(line);
        int step = 0, restartKind = 0, advantage = 0, periodKind = 0, own = 0;
        std::string kind;
        if (in >> step >> kind && kind == "G" &&
            in >> restartKind >> advantage >> periodKind >> own)
            goals.push_back({step, own != 0});
    }
    return goals;
}

// A goal is shown by its celebration: the scorer and team-mates of his side play the clip, the
// walk back that follows finds the same players again by their names, and the match then goes on
// with the kick-off and play. An own goal has no celebration; play goes on all the same. Checks
// every goal of the match played in `folder`; adds the goals celebrated to *celebrated.
void checkGoals(const std::string& folder, const std::string& which, int* celebrated) {
    const std::vector<PresentedClip> clips = presentedMatchClips(folder + "/sequences.txt");
    const std::vector<std::pair<int, int>> phases =
        flow_test::firstMatchPhaseChanges(folder + "/phases.txt");
    const std::vector<std::pair<int, bool>> goals = presentedMatchGoals(folder + "/commentary.txt");
    for (size_t p = 0; p < phases.size(); ++p) {
        if (phases[p].second != kPresentedGoal) continue;
        // A goal followed by a kick-off (the last goal of a match may end it instead).
        size_t kickOff = p + 1;
        while (kickOff < phases.size() && phases[kickOff].second != kPresentedKickOff)
            ++kickOff;
        if (kickOff >= phases.size()) continue;
        const int from = phases[p].first, to = phases[kickOff].first;
        const std::string at = which + ", goal at step " + std::to_string(from);
        // The goal's own line comes as it is awarded, just before its phase.
        const std::pair<int, bool>* goal = nullptr;
        for (const auto& g : goals)
            if (g.first <= from) goal = &g;
        ASSERT_NE(goal, nullptr) << at << ": no goal was traced";
        const PresentedClip* celebration = nullptr;
        const PresentedClip* walkBack = nullptr;
        for (const PresentedClip& c : clips) {
            if (c.step < from || c.step > to || c.kind != 5) continue;
            if (c.name.rfind("CELEB_WALKBACK", 0) == 0)
                walkBack = &c;
            else if (!celebration)
                celebration = &c;
        }
        EXPECT_TRUE(kickOff + 1 < phases.size() && phases[kickOff + 1].second == kPresentedInPlay)
            << at << ": play did not resume after the kick-off";
        if (goal->second) {
            EXPECT_EQ(celebration, nullptr) << at << ": an own goal was celebrated";
            continue;
        }
        ++*celebrated;
        ASSERT_NE(celebration, nullptr) << at;
        ASSERT_GE(celebration->scorer, 0) << at;
        ASSERT_FALSE(celebration->actors.empty()) << at;
        EXPECT_EQ(celebration->actors.front(), celebration->scorer) << at;
        for (int figure : celebration->actors)
            EXPECT_EQ(figure / 11, celebration->scorer / 11)
                << at << ": a player of the other side";
        ASSERT_NE(walkBack, nullptr) << at;
        for (size_t k = 0; k < walkBack->actors.size(); ++k) {
            ASSERT_LT(k, celebration->actors.size()) << at;
            EXPECT_EQ(walkBack->actors[k], celebration->actors[k]) << at << ": actor " << k;
        }
    }
}

TEST(PresentedMatches, EveryStoppageIsReleasedAndEachMatchEnds) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    // The full run of scripts/restart-soak.sh plays 50 of these; CI plays a few short ones that
    // go on to extra time and the shoot-out when level (the block of one-minute halves the play
    // tests read is checked the same way by them), and one drawn by the renderer, offscreen,
    // alongside them: it shows its stoppages, and its goals when it has any, the same way. It is
    // the shortest match there is: drawing a frame takes tens of milliseconds under the
    // sanitizers, and the presentation draws thousands of frames before, between and after the
    // halves.
    flow_test::TempWorkingFolder drawn;
    const std::string drawnMatch =
        "PITCHSIDE_DOCUMENTS_DIR=\"" + drawn.path() +
        "/documents\" " PITCHSIDE_BUILD_DIR
        "/pitchside -HEADLESS=1 -HEADLESS_RENDER=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 "
        "-AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -AUTOSMOKE_90MIN=1 -HALF_SECONDS=5 "
        "-HOME_TEAM=1 -AWAY_TEAM=18 -SIMRAND_SEED=300 -SEQUENCE_TRACE_FILE=sequences.txt "
        "-PHASE_TRACE_FILE=phases.txt -COMMENTARY_TRACE_FILE=commentary.txt "
        "-MATCH_STATS_FILE=stats.csv > output.txt 2>&1";
    FILE* drawnRun = popen(drawnMatch.c_str(), "r");
    ASSERT_NE(drawnRun, nullptr);

    const std::vector<flow_test::SharedMatch> matches = {
        {2, 13, 101, 5, false}, {5, 4, 102, 5, false}, {16, 7, 103, 5, false}};
    const std::vector<flow_test::PlayedMatch> played = flow_test::playSharedMatches(matches, 2);
    for (size_t i = 0; i < matches.size(); ++i)
        expectEndedNormally(played[i], describe(matches[i]));

    const int status = pclose(drawnRun);
    flow_test::PlayedMatch shown;
    shown.folder = drawn.path();
    shown.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    expectEndedNormally(shown, "the drawn match");
    int celebrated = 0;
    checkGoals(drawn.path(), "the drawn match", &celebrated);
}

// Read with the play test's block of matches (in its suite, which plays them), so that the block
// is played once.
TEST(CpuPlayRun, AGoalIsCelebratedAndPlayResumesWithTheKickOff) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    // Goals come about 2.5 times in ninety minutes of play, so only a long stretch of play is sure
    // to hold one. First the block of one-minute halves the play test reads (an hour of play),
    // which holds no celebrated goal about one time in five; then, only while none has been
    // celebrated, ten-minute matches of a side of the first league against one of the second, two
    // at a time, up to three hours more (four hours of play go without one about once in six
    // hundred, as the three ninety-minute matches this test played before did). Every goal of
    // every match played is checked, and every match of the block ends as a presented match must
    // (every stoppage released, no script dropped). Ties are not played out (a shoot-out shows no
    // celebration).
    int celebrated = 0;
    const std::vector<flow_test::SharedMatch> block = flow_test::cpuMatchBlock();
    const std::vector<flow_test::PlayedMatch> played = flow_test::playSharedMatches(block, 2);
    for (size_t i = 0; i < block.size(); ++i) {
        expectEndedNormally(played[i], describe(block[i]));
        checkGoals(played[i].folder, describe(block[i]), &celebrated);
    }
    int more = 0;
    for (int round = 0; round < 9 && celebrated == 0; ++round) {
        std::vector<flow_test::SharedMatch> pair;
        for (int k = 2 * round; k < 2 * round + 2; ++k)
            pair.push_back({1 + k % 8, 11 + (3 * k + 5) % 8, 301 + k, 300, true});
        const std::vector<flow_test::PlayedMatch> two = flow_test::playSharedMatches(pair, 2);
        for (size_t i = 0; i < pair.size(); ++i) {
            ASSERT_EQ(two[i].status, 0) << describe(pair[i]);
            checkGoals(two[i].folder, describe(pair[i]), &celebrated);
            ++more;
        }
    }
    std::printf("%d celebrated goals checked, %d matches played beyond the block\n", celebrated,
                more);
    EXPECT_GT(celebrated, 0) << "no goal followed by a kick-off in any of the matches";
}

} // namespace
