// A league season played by the game's own matches in one run: after every match the career's
// write-back is in the game database, and loading the teams again reads back what was written.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace flow_test;

namespace league_season_test {

struct Written {
    int team = 0, form = 0, morale = 0, fatigue = 0, appearances = 0, sheetMorale = 0;
};
struct Loaded {
    int team = 0, form = 0, morale = 0, fatigue = 0;
};
struct MatchTrace {
    std::map<int, Written> written;
    std::map<int, Loaded> loaded;
};

std::vector<MatchTrace> readTrace(const std::string& path) {
    std::vector<MatchTrace> matches;
    for (const std::string& line : readLines(path)) {
        std::istringstream in(line);
        std::string kind, skip;
        in >> kind;
        if (kind == "match") {
            matches.emplace_back();
            continue;
        }
        if (matches.empty()) continue;
        int id = 0;
        in >> id;
        if (kind == "written") {
            Written w;
            int goals, mom, yellow, red;
            in >> skip >> w.team >> skip >> w.form >> skip >> w.morale >> skip >> w.fatigue >>
                skip >> w.appearances >> skip >> goals >> skip >> mom >> skip >> yellow >> skip >>
                red >> skip >> w.sheetMorale;
            matches.back().written[id] = w;
        } else if (kind == "loaded") {
            Loaded l;
            in >> skip >> l.team >> skip >> l.form >> skip >> l.morale >> skip >> l.fatigue;
            matches.back().loaded[id] = l;
        }
    }
    return matches;
}

// Five matches of league 13: its first round (four games, team 21 in the first) and the first
// game of the second round (team 21's again), on two seeds.
TEST(LeagueSeason, WhatAMatchWritesTheNextLoadReadsBack) {
    const int kMatches = 5;
    for (int seed : {1, 2}) {
        TempWorkingFolder folder;
        std::string output;
        const int status = runGame("-HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 "
                                   "-AUTO_EXIT_BE_PASSES=" +
                                       std::to_string(kMatches + 1) +
                                       " -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -HALF_SECONDS=3 "
                                       "-AUTOSMOKE_90MIN=1 -SEASON_LEAGUE=13 "
                                       "-SEASON_TRACE_FILE=season.txt -SIMRAND_SEED=" +
                                       std::to_string(seed),
                                   &output);
        ASSERT_EQ(status, 0) << output;
        for (int m : {1, kMatches}) {
            const size_t at = output.find("Season match " + std::to_string(m) + ": ");
            ASSERT_NE(at, std::string::npos) << output;
            const std::string line = output.substr(at, output.find('\n', at) - at);
            EXPECT_TRUE(line.find(": 21 ") != std::string::npos ||
                        line.rfind(" 21") == line.size() - 3)
                << "seed " << seed << ": team 21 plays the first game of each round: " << line;
        }
        const std::vector<MatchTrace> trace = readTrace(folder.path() + "/season.txt");
        ASSERT_EQ(int(trace.size()), kMatches) << "seed " << seed;

        std::map<int, int> firstMorale, firstForm;
        for (int m = 0; m < kMatches; ++m) {
            const MatchTrace& t = trace[size_t(m)];
            // Two squads of at least 18 players each.
            ASSERT_GE(t.written.size(), 36u) << "seed " << seed << ", match " << m + 1;
            for (const auto& [id, w] : t.written) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", match " + std::to_string(m + 1) +
                             ", player " + std::to_string(id));
                EXPECT_EQ(w.morale, w.sheetMorale) << "the morale written is this match's";
                EXPECT_GE(w.morale, 0);
                EXPECT_LE(w.morale, 99);
                auto l = t.loaded.find(id);
                ASSERT_NE(l, t.loaded.end()) << "the player is loaded again";
                EXPECT_EQ(l->second.form, w.form);
                EXPECT_EQ(l->second.morale, w.morale);
                EXPECT_EQ(l->second.fatigue, w.fatigue);
                firstMorale.emplace(id, w.morale);
                firstForm.emplace(id, w.form);
            }
        }
        // Team 21 plays twice: its goalkeeper has an appearance in each of its games, and its
        // players' morale and form move over the matches.
        const MatchTrace& last = trace.back();
        ASSERT_EQ(last.written.count(321), 1u);
        EXPECT_EQ(last.written.at(321).appearances, 2) << "seed " << seed;
        int moved = 0;
        for (const auto& [id, w] : last.written)
            if (w.team == 21 && (w.morale != firstMorale[id] || w.form != firstForm[id])) ++moved;
        EXPECT_GT(moved, 0) << "seed " << seed;
    }
}

} // namespace league_season_test
