// Seeded headless matches with the presentation running: every stoppage is shown by its
// scripts, whose restart release lets play go on, so each match reaches its end. A restart that
// no script releases would hold the match until the time limit stops it.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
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
