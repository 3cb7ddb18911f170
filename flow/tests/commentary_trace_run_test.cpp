// The commentary follows the match: over headless matches of different pairs and seeds, the
// commentary requests (traced with the goals) give every goal of open play its goal line at
// once, never ask for the same line twice within the naming window, keep talking through long
// spells of play (naming the men on the ball in nearly every one), and speak about every kind of
// situation (each request names the family of the analyser that asked).
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CommentaryTraceGoal {
    int step, restartKind, advantage, periodKind;
};
struct CommentaryTraceLine {
    int step, type;
    std::string words; // the whole request, for comparing lines
};
struct CommentaryTrace {
    std::vector<CommentaryTraceGoal> goals;
    std::vector<CommentaryTraceLine> lines;
};

// The first match of a trace (the run ends as the second begins).
CommentaryTrace readCommentaryTrace(const std::string& path) {
    CommentaryTrace t;
    int match = 0;
    for (const std::string& line : flow_test::readLines(path)) {
        if (line.rfind("match", 0) == 0) {
            ++match;
            continue;
        }
        if (match != 1) continue;
        std::istringstream in(line);
        int step = 0;
        std::string kind;
        if (!(in >> step >> kind)) continue;
        if (kind == "G") {
            CommentaryTraceGoal g{step, 0, 0, 0};
            in >> g.restartKind >> g.advantage >> g.periodKind;
            t.goals.push_back(g);
        } else if (kind == "S") {
            CommentaryTraceLine l{step, 0, line.substr(line.find(" S ") + 3)};
            in >> l.type;
            t.lines.push_back(l);
        }
    }
    return t;
}

// Spans of steps with the ball in play, from the phase trace ("<step> <phase> <side>").
std::vector<std::pair<int, int>> commentaryInPlaySpans(const std::string& path) {
    const std::vector<std::pair<int, int>> phases = flow_test::firstMatchPhaseChanges(path);
    std::vector<std::pair<int, int>> spans;
    for (size_t i = 0; i + 1 < phases.size(); ++i)
        if (phases[i].second == 9) spans.push_back({phases[i].first, phases[i + 1].first});
    return spans;
}

constexpr int kStepsPerSecond = 50;
constexpr int kRunOfPlayTypes[] = {29, 83, 99, 101, 102, 103, 108, 113, 115};

TEST(CommentaryTraceRun, TheCommentaryFollowsTheMatch) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    // Matches of two-minute halves (the second is played once for this test and the crowd's).
    const std::vector<flow_test::SharedMatch> matches = {{5, 11, 43, 120, false},
                                                         {8, 2, 42, 120, false}};
    const std::vector<flow_test::PlayedMatch> played = flow_test::playSharedMatches(matches, 2);
    int goals = 0, spells = 0, runOfPlaySpells = 0;
    std::set<std::string> families;
    for (size_t i = 0; i < matches.size(); ++i) {
        const flow_test::SharedMatch& m = matches[i];
        const std::string which = std::to_string(m.home) + " v " + std::to_string(m.away) +
                                  ", seed " + std::to_string(m.seed);
        const std::string& folder = played[i].folder;
        ASSERT_EQ(played[i].status, 0) << which << " (see " << folder << "/output.txt)";
        const CommentaryTrace t = readCommentaryTrace(folder + "/commentary.txt");
        ASSERT_FALSE(t.lines.empty()) << which;

        // Every goal of open play (not a penalty, not the shoot-out, no advantage running) has
        // its goal line within 2 seconds.
        for (const CommentaryTraceGoal& g : t.goals) {
            if (g.restartKind == 4 || g.advantage || g.periodKind == 4) continue;
            ++goals;
            bool spoken = false;
            for (const CommentaryTraceLine& l : t.lines)
                spoken = spoken || ((l.type == 84 || l.type == 88) && l.step >= g.step &&
                                    l.step <= g.step + 2 * kStepsPerSecond);
            EXPECT_TRUE(spoken) << which << ": goal at step " << g.step;
        }

        for (const CommentaryTraceLine& l : t.lines) {
            const size_t tag = l.words.find(" #");
            if (tag != std::string::npos) families.insert(l.words.substr(tag + 2));
        }

        // No line is asked for twice within the naming window of 100 ticks.
        for (size_t i = 0; i < t.lines.size(); ++i)
            for (size_t j = i + 1; j < t.lines.size() && t.lines[j].step - t.lines[i].step < 100;
                 ++j)
                EXPECT_NE(t.lines[i].words, t.lines[j].words)
                    << which << ": steps " << t.lines[i].step << " and " << t.lines[j].step;

        // Every 20 s of uninterrupted play has talk, and nearly every one has run-of-play talk.
        // The naming rules leave some spells without a run-of-play line although the play is
        // followed: a holder in a penalty area, a goalkeeper holding or a man who takes the ball
        // within two seconds of a foul is never named, and saves and kicks have lines of their
        // own (a spell of a shot, two saves and a keeper's long kick is one).
        for (const auto& [from, to] : commentaryInPlaySpans(folder + "/phases.txt")) {
            for (int at = from; at + 20 * kStepsPerSecond <= to; at += 20 * kStepsPerSecond) {
                ++spells;
                bool talk = false, runOfPlay = false;
                for (const CommentaryTraceLine& l : t.lines) {
                    if (l.step < at || l.step >= at + 20 * kStepsPerSecond) continue;
                    talk = true;
                    for (int type : kRunOfPlayTypes)
                        runOfPlay = runOfPlay || l.type == type;
                }
                EXPECT_TRUE(talk) << which << ": no talk at all from step " << at;
                if (runOfPlay)
                    ++runOfPlaySpells;
                else
                    std::printf("%s: no run-of-play talk from step %d\n", which.c_str(), at);
            }
        }
    }
    // Short matches may have no goal of open play at all (about one match in six has one): the
    // goal line's own rules are shown by the match-audio tests; here every goal a match happens
    // to have is checked.
    std::printf("%d goals of open play, %d spells of play checked\n", goals, spells);
    EXPECT_GT(spells, 0) << "no long spell of play in any match";
    EXPECT_GE(10 * runOfPlaySpells, 9 * spells)
        << runOfPlaySpells << " of " << spells << " spells of play have run-of-play talk";
    // Across the matches the commentary speaks about every family of situation: kicks, passes,
    // saves, goals, fouls, periods, shots off target and restarts.
    for (const char* family :
         {"kick", "pass", "save", "goal", "foul", "period", "offtarget", "restart"})
        EXPECT_EQ(families.count(family), 1u) << "no request of the family " << family;
}

} // namespace
