// The result block a run prints at the end of each match: how the match was decided (after extra
// time, on penalties) and the scorers' minutes as results give them, "45+2'" and "90+4'" in added
// time and the minutes of extra time as they are.
#include "flow/match_control.h"
#include "flow/match_result.h"
#include "gamedb/team_sheet.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MatchResult : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = AI::MATCH_periodTable();
        TeamSheet& sheet = *TEAMSHEET_get();
        for (int side = 0; side < 2; ++side) {
            TeamSheetTeam& team = sheet.teams[side];
            savedNames_[side] = team.name.c_str();
            savedIds_[side] = team.players[0].playerId;
            savedSurnames_[side] = team.players[0].surname.c_str();
            team.name = side == 0 ? "Riwick" : "Berburg";
            team.players[0].playerId = 900 + side;
            team.players[0].surname = side == 0 ? "Hale" : "Dunn";
        }
        reset();
    }
    // A match about to start, for each case of a table.
    static void reset() {
        AI::STATS_reset();
        // Two halves of 45 minutes, extra time of two 15-minute halves and then the shoot-out.
        AI::PeriodTable& table = AI::MATCH_periodTable();
        table = {};
        const int minutes[AI::PERIOD_COUNT] = {45, 45, 15, 15, 0, 0, 0};
        for (int p = 0; p < AI::PERIOD_COUNT; ++p)
            table.rows[p] = {minutes[p], p == 6 ? int(AI::PERIOD_KIND_SHOOT_OUT) : 1,
                             minutes[p] * 60, 0, 0};
        BE_setExitCode(BE_EXIT_COMPLETED);
    }
    void TearDown() override {
        AI::MATCH_periodTable() = saved_;
        TeamSheet& sheet = *TEAMSHEET_get();
        for (int side = 0; side < 2; ++side) {
            sheet.teams[side].name = savedNames_[side].c_str();
            sheet.teams[side].players[0].playerId = savedIds_[side];
            sheet.teams[side].players[0].surname = savedSurnames_[side].c_str();
        }
        AI::STATS_reset();
        AI::MATCH_state() = AI::MatchState{};
    }

    // The clock at `seconds` of play into the period (beyond its length: added time).
    static void clockAt(int period, int seconds) {
        AI::MatchState& ms = AI::MATCH_state();
        ms.period = period;
        ms.periodKind = AI::MATCH_periodTable().rows[period].kind;
        ms.periodLength = AI::MATCH_periodTable().rows[period].seconds;
        ms.periodSeconds = seconds;
        ms.periodSubTicks = 0;
        ms.gameSeconds = 0;
        for (int p = 0; p < period; ++p)
            ms.gameSeconds += AI::MATCH_periodTable().rows[p].seconds;
    }
    // A goal of side 0's player as the referee records it, at the clock's minute.
    static void goalAt(int period, int seconds) {
        clockAt(period, seconds);
        int regular = 0, added = 0;
        AI::MATCH_getClock(&regular, &added);
        AI::STATS_recordGoal(0, 900, false, false, (regular + added) / 60);
    }
    // The match ends in the period given.
    static void endIn(int period, int seconds) {
        clockAt(period, seconds);
        AI::STATS_closeMatch();
    }

    AI::PeriodTable saved_{};
    std::string savedNames_[2], savedSurnames_[2];
    int savedIds_[2] = {0, 0};
};

TEST_F(MatchResult, ScorersMinutesReadAsResultsGiveThem) {
    const struct {
        int period, seconds;
        const char* minute;
    } cases[] = {
        {0, 0, "1'"},               // the kick-off's minute
        {0, 22 * 60 + 10, "23'"},   // 22:10 on the clock
        {0, 45 * 60, "45'"},        // the whistle's own second
        {0, 45 * 60 + 70, "45+2'"}, // first half, second minute of added time
        {1, 30, "46'"},
        {1, 45 * 60 + 200, "90+4'"},
        {2, 7 * 60, "98'"}, // extra time counts on from 90
        {3, 15 * 60 + 10, "120+1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minute);
        reset();
        goalAt(c.period, c.seconds);
        endIn(c.period, c.seconds + 1);
        const std::string text = MATCHRESULT_text();
        EXPECT_NE(text.find("  Riwick: Hale " + std::string(c.minute) + "\n"), std::string::npos)
            << text;
    }
}

// A goal set before the match (a preset or a situation's) keeps its minute.
TEST_F(MatchResult, AGoalSetBeforeTheMatchKeepsItsMinute) {
    clockAt(0, 0);
    AI::STATS_recordGoal(0, 900, false, false, 80);
    endIn(1, 45 * 60);
    EXPECT_NE(MATCHRESULT_text().find("Hale 81'"), std::string::npos) << MATCHRESULT_text();
}

TEST_F(MatchResult, TheFirstLineSaysHowTheMatchWasDecided) {
    const struct {
        const char* what;
        int lastPeriod;
        bool shootOutAfterNinety; // the tie rules go to the shoot-out without extra time
        int shootOut[2];
        const char* line;
    } cases[] = {
        {"in ninety minutes", 1, false, {0, 0}, "Full time: Riwick 1 - 0 Berburg\n"},
        {"in extra time", 3, false, {0, 0}, "Full time: Riwick 1 - 0 Berburg after extra time\n"},
        {"on penalties after extra time",
         6,
         false,
         {4, 3},
         "Full time: Riwick 1 - 0 Berburg after extra time (4 - 3 on penalties)\n"},
        {"on penalties after ninety minutes",
         2,
         true,
         {5, 4},
         "Full time: Riwick 1 - 0 Berburg (5 - 4 on penalties)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        if (c.shootOutAfterNinety)
            AI::MATCH_periodTable().rows[2] = {0, AI::PERIOD_KIND_SHOOT_OUT, 0, 0, 0};
        goalAt(0, 600);
        AI::STATS_get().shootOutGoals[0] = c.shootOut[0];
        AI::STATS_get().shootOutGoals[1] = c.shootOut[1];
        endIn(c.lastPeriod, 10);
        const std::string text = MATCHRESULT_text();
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.line) << text;
    }
}

} // namespace
