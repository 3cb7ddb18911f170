// The crowd follows the match: over headless matches of different pairs and seeds, the crowd's
// excitement (traced every 10 steps with the chances it reacts to: goals, near misses, the
// woodwork, the goalkeeper's saves) rises after a chance and falls back in quiet spells.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CrowdTrace {
    std::vector<std::pair<int, float>> levels; // step, level
    std::vector<int> events;                   // steps of chances
};

CrowdTrace readCrowdTrace(const std::string& path) {
    CrowdTrace t;
    for (const std::string& line : flow_test::readLines(path)) {
        std::istringstream in(line);
        int step = 0;
        std::string kind;
        if (!(in >> step >> kind)) continue;
        if (kind == "L") {
            float level = 0.0f;
            in >> level;
            t.levels.push_back({step, level});
        } else if (kind == "E") {
            t.events.push_back(step);
        }
    }
    return t;
}

TEST(CrowdTraceRun, TheCrowdRisesAtChancesAndFallsInQuietSpells) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    // Matches of two-minute halves (the second is played once for this test and the
    // commentary's).
    const std::vector<flow_test::SharedMatch> matches = {{3, 14, 41, 120, false},
                                                         {8, 2, 42, 120, false}};
    const std::vector<flow_test::PlayedMatch> played = flow_test::playSharedMatches(matches, 2);
    int chances = 0, risen = 0;
    double afterChance = 0.0, quiet = 0.0;
    int afterCount = 0, quietCount = 0;
    for (size_t i = 0; i < matches.size(); ++i) {
        const flow_test::SharedMatch& m = matches[i];
        const std::string which = std::to_string(m.home) + " v " + std::to_string(m.away) +
                                  ", seed " + std::to_string(m.seed);
        ASSERT_EQ(played[i].status, 0) << which << " (see " << played[i].folder << "/output.txt)";
        const CrowdTrace t = readCrowdTrace(played[i].folder + "/crowd.txt");
        ASSERT_GT(t.levels.size(), 100u) << which;
        for (const auto& [step, level] : t.levels) {
            ASSERT_GE(level, 0.0f) << which << " step " << step;
            ASSERT_LE(level, 1.0f) << which << " step " << step;
            // Steps up to 3 s after a chance, and steps with no chance in the 20 s before.
            bool after = false, recent = false;
            for (int e : t.events) {
                after = after || (step > e && step <= e + 150);
                recent = recent || (step >= e && step < e + 1000);
            }
            if (after) afterChance += level, ++afterCount;
            if (!recent) quiet += level, ++quietCount;
        }
        for (int e : t.events) {
            ++chances;
            float peak = 0.0f;
            for (const auto& [step, level] : t.levels)
                if (step > e && step <= e + 150) peak = std::max(peak, level);
            if (peak >= 0.15f) ++risen;
        }
    }
    ASSERT_GT(chances, 0) << "no chance in any match";
    // Nearly every chance lifts the crowd; on the whole it is louder after chances than in quiet
    // spells.
    EXPECT_GE(risen * 10, chances * 9) << risen << " of " << chances;
    ASSERT_GT(afterCount, 0);
    ASSERT_GT(quietCount, 0);
    EXPECT_GT(afterChance / afterCount, 2.0 * (quiet / quietCount))
        << "after chances " << afterChance / afterCount << ", quiet " << quiet / quietCount;
}

} // namespace
