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

// Runs the program under a time limit; the exit status (124 when the limit stopped it).
int runPresentedMatch(const std::string& args, std::string* output) {
    const std::string command = "PITCHSIDE_CONFIG_DIR=\"" + fs::current_path().string() +
                                "/config\" timeout 120 " PITCHSIDE_BUILD_DIR "/pitchside " + args +
                                " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PresentedMatches, EveryStoppageIsReleasedAndEachMatchEnds) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    // The full run of scripts/match-stats.sh plays 50 of these; CI plays a few short ones.
    const struct { int home, away, seed; } matches[] = {{2, 13, 101}, {5, 4, 102}, {16, 7, 103}};
    for (const auto& m : matches) {
        const int seed = m.seed;
        flow_test::TempWorkingFolder folder;
        std::string output;
        const int status = runPresentedMatch(
            "-HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 "
            "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -HALF_SECONDS=5 -MATCH_STATS_FILE=stats.csv "
            "-HOME_TEAM=" +
                std::to_string(m.home) + " -AWAY_TEAM=" + std::to_string(m.away) +
                " -SIMRAND_SEED=" + std::to_string(seed),
            &output);
        ASSERT_EQ(status, 0) << "seed " << seed << (status == 124 ? ": stalled\n" : "\n") << output;
        const std::vector<std::string> completed = flow_test::column("stats.csv", "completed");
        ASSERT_FALSE(completed.empty()) << "seed " << seed;
        EXPECT_EQ(completed.front(), "1") << "seed " << seed;
        // A script the full queue dropped is named; none may be lost in a match.
        EXPECT_EQ(output.find("dropped"), std::string::npos) << "seed " << seed << "\n" << output;
    }
}

} // namespace

namespace {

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

// A goal is shown by its celebration (the first match is drawn by the renderer, offscreen; the
// others are not, to keep the run short): the scorer and team-mates of his side play the clip,
// the walk back that follows finds the same players again by their names, and the match then
// goes on with the kick-off and play. An own goal has no celebration; play goes on all the same.
TEST(PresentedMatches, AGoalIsCelebratedAndPlayResumesWithTheKickOff) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    // A side of the first league against one of the second, each pair with a seed of its own:
    // goals come about 2.5 times in ninety minutes of play, so ten-minute matches went without
    // one about two times in five; the three undrawn matches play ninety minutes each, where
    // all three go without a goal less than once in a thousand, and the goals are counted across
    // all four. The drawn match is a short one: the renderer makes it several times slower.
    // Ties are not played out (a shoot-out shows no celebration).
    const struct {
        int home, away, seed, halfSeconds;
    } runs[] = {{1, 18, 301, 120}, {17, 3, 302, 2700}, {4, 15, 303, 2700}, {12, 6, 304, 2700}};
    std::vector<int> seeds;
    for (const auto& r : runs)
        seeds.push_back(r.seed);
    flow_test::TempWorkingFolder folder;
    // The matches run side by side, each in a folder of its own: each is a whole program run.
    std::vector<FILE*> pipes;
    for (const auto& r : runs) {
        const int seed = r.seed;
        const std::string where = folder.path() + "/" + std::to_string(seed);
        fs::create_directories(where);
        const std::string command =
            "cd \"" + where + "\" && PITCHSIDE_CONFIG_DIR=\"" + where +
            "/config\" timeout 1200 " PITCHSIDE_BUILD_DIR "/pitchside -HEADLESS=1 " +
            std::string(seed == runs[0].seed ? "-HEADLESS_RENDER=1 " : "") +
            "-SKIP_FE=1 "
            "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 "
            "-AUTOSMOKE_90MIN=1 -SEQUENCE_TRACE_FILE=sequences.txt -PHASE_TRACE_FILE=phases.txt "
            "-COMMENTARY_TRACE_FILE=commentary.txt -HALF_SECONDS=" +
            std::to_string(r.halfSeconds) + " -HOME_TEAM=" + std::to_string(r.home) +
            " -AWAY_TEAM=" + std::to_string(r.away) + " -SIMRAND_SEED=" + std::to_string(seed) +
            " > output.txt 2>&1";
        pipes.push_back(popen(command.c_str(), "r"));
    }
    std::vector<int> statuses;
    for (FILE* pipe : pipes)
        statuses.push_back(pipe ? pclose(pipe) : -1);

    int celebrated = 0;
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string where = folder.path() + "/" + std::to_string(seeds[i]);
        const std::string which = "seed " + std::to_string(seeds[i]);
        ASSERT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0)
            << which << "\n"
            << flow_test::readLines(where + "/output.txt").size() << " lines of output";
        const std::vector<PresentedClip> clips = presentedMatchClips(where + "/sequences.txt");
        const std::vector<std::pair<int, int>> phases =
            flow_test::firstMatchPhaseChanges(where + "/phases.txt");
        const std::vector<std::pair<int, bool>> goals =
            presentedMatchGoals(where + "/commentary.txt");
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
            EXPECT_TRUE(kickOff + 1 < phases.size() &&
                        phases[kickOff + 1].second == kPresentedInPlay)
                << at << ": play did not resume after the kick-off";
            if (goal->second) {
                EXPECT_EQ(celebration, nullptr) << at << ": an own goal was celebrated";
                continue;
            }
            ++celebrated;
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
    std::printf("%d celebrated goals checked\n", celebrated);
    EXPECT_GT(celebrated, 0) << "no goal followed by a kick-off in any of the matches";
}

} // namespace
