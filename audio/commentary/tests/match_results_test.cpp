// Who is winning, who wins the tie and what each side still needs, as the result lines ask.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"

#include "gamedb/match_context.h"
#include "gamedb/team_sheet.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/rules/tie_rules.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

namespace match_results_test {

class MatchResults : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        TEAMSHEET_resetForTests();
        MATCHCONTEXT_reset();
        AI::MATCH_resetState();
        AI::STATS_reset();
        AI::SHOOTOUT_get() = AI::ShootOut{};
        for (int side = 0; side < 2; ++side) {
            AI::MATCH_team(side).count = 11;
            AI::MATCH_team(side).humanCount = 0;
        }
        AiAUDIO_init();
    }
    void TearDown() override {
        for (int side = 0; side < 2; ++side)
            AI::MATCH_team(side).count = 0;
        MATCHCONTEXT_reset();
        TEAMSHEET_resetForTests();
        SettingsDatabase::Instance().ResetForTests();
    }
    static void score(int home, int away) {
        AI::MATCH_state().goals[0] = home;
        AI::MATCH_state().goals[1] = away;
    }
    // A second leg of a knockout tie after a first leg of home-away (team 0's first-leg goals
    // first), where the leader of the tie wins it.
    static void secondLeg(int firstHome, int firstAway) {
        MatchContext& c = *MATCHCONTEXT_get();
        c.competitionKind = 2;
        c.stageKind = 2;
        c.round = 4;
        c.legs = 2;
        c.homeFirstLegGoals = firstHome;
        c.awayFirstLegGoals = firstAway;
        for (auto& row : c.outcome)
            row[0] = row[1] = -1;
        c.outcome[0][0] = c.outcome[0][1] = 0;
        TEAMSHEET_get()->teams[0].firstLegGoals = firstHome;
        TEAMSHEET_get()->teams[1].firstLegGoals = firstAway;
        SettingsDatabase::Instance().SetInt("TIEMODE", 4);
    }
};

TEST_F(MatchResults, TheWinningSideByGoalsForfeitShootOutAndGoldenGoal) {
    score(1, 1);
    EXPECT_EQ(AiAUDIO_getWinningSide(), 2);
    score(0, 2);
    EXPECT_EQ(AiAUDIO_getWinningSide(), 1);
    // A goal awaiting its kick-off counts only where the next goal ends the match.
    score(1, 1);
    AiAUDIO_state().goalPendingTeam = 0;
    EXPECT_EQ(AiAUDIO_getWinningSide(), 2);
    AI::MATCH_state().periodKind = 3;
    EXPECT_EQ(AiAUDIO_getWinningSide(), 0);
    // In the shoot-out its tallies decide.
    AI::MATCH_state().periodKind = AI::PERIOD_KIND_SHOOT_OUT;
    AI::SHOOTOUT_get().goals[1] = 3;
    AI::SHOOTOUT_get().goals[0] = 2;
    EXPECT_EQ(AiAUDIO_getWinningSide(), 1);
    // A side down to six loses, whatever the score.
    AI::MATCH_state().periodKind = 0;
    score(3, 0);
    AI::MATCH_team(0).count = 6;
    EXPECT_EQ(AiAUDIO_getWinningSide(), 1);
    int a = -1, b = -1;
    AiAUDIO_getResultScores(&a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 2);
}

TEST_F(MatchResults, SecondLegScoresTargetsAndTieWinner) {
    struct Case {
        int firstHome, firstAway, home, away; // team 0's goals first, in both legs
        int resultA, resultB;                 // as the result counts them
        int targetHome, targetAway;
        int tieWinner;
    } cases[] = {
        // 1-2 in the first leg, 1-0 now: 2-2 on aggregate, team 1's away goal (0 now) against
        // team 0's one away goal: team 0 through.
        {1, 2, 1, 0, 1, 0, 0, 1, 0},
        // 0-2 then 1-0: team 1 through; team 0 needs one to level (no away goals either way).
        {0, 2, 1, 0, 1, 2, 1, 0, 1},
        // 2-2 then 0-0: team 0 leads on away goals; team 0 needs nothing, team 1 one.
        {2, 2, 0, 0, 2, 0, 0, 1, 0},
        // 2-2 then 1-1: team 0 ahead on away goals, two against one.
        {2, 2, 1, 1, 2, 1, 0, 1, 0},
        // 0-0 then 1-1: team 1's away goal puts it through; team 0 needs one.
        {0, 0, 1, 1, 0, 1, 1, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.firstHome << "-" << k.firstAway << " then " << k.home << "-" << k.away);
        secondLeg(k.firstHome, k.firstAway);
        score(k.home, k.away);
        int a = -1, b = -1;
        AiAUDIO_getResultScores(&a, &b);
        EXPECT_EQ(a, k.resultA);
        EXPECT_EQ(b, k.resultB);
        EXPECT_EQ(AiAUDIO_getAggregateTarget(0), k.targetHome);
        EXPECT_EQ(AiAUDIO_getAggregateTarget(1), k.targetAway);
        EXPECT_EQ(AiAUDIO_getTieWinner(), k.tieWinner);
    }
}

TEST_F(MatchResults, TieOutcomeFollowsTheThresholds) {
    MatchContext& c = *MATCHCONTEXT_get();
    for (auto& row : c.outcome)
        row[0] = row[1] = -1;
    EXPECT_EQ(AiAUDIO_getTieOutcome(2, 1), 2); // no threshold: nothing decided
    c.outcome[0][0] = 0;                       // team 0 wins the tie with any winning score
    EXPECT_EQ(AiAUDIO_getTieOutcome(2, 1), 0);
    EXPECT_EQ(AiAUDIO_getTieOutcome(1, 2), 2);
    c.outcome[2][0] = 2; // ... and losing while scoring two
    EXPECT_EQ(AiAUDIO_getTieOutcome(2, 3), 0);
    EXPECT_EQ(AiAUDIO_getTieOutcome(1, 3), 2);
    c.outcome[1][1] = 1; // team 1 goes through with a scoring draw
    EXPECT_EQ(AiAUDIO_getTieOutcome(1, 1), 1);
    EXPECT_EQ(AiAUDIO_getTieOutcome(0, 0), 2);
}

TEST_F(MatchResults, TargetsOutsideATieAndInAFinal) {
    MatchContext& c = *MATCHCONTEXT_get();
    score(2, 0);
    EXPECT_EQ(AiAUDIO_getAggregateTarget(1), -1); // no competition
    c.stageKind = 2;
    c.round = 4;
    c.legs = 1;
    EXPECT_EQ(AiAUDIO_getAggregateTarget(1), 3); // a single match: beat the other's goals
    EXPECT_EQ(AiAUDIO_getTieWinner(), 2);        // a first match decides no tie
    c.round = 6;
    EXPECT_EQ(AiAUDIO_getAggregateTarget(1), -1); // a final outside mode 7
    SettingsDatabase::Instance().SetInt("CURRENT_GAME_MODE", 7);
    EXPECT_EQ(AiAUDIO_getAggregateTarget(1), 3);
    c.legs = 0;
    EXPECT_EQ(AiAUDIO_getAggregateTarget(1), -1);
    // A second leg whose first leg the context does not know names no target.
    c.legs = 2;
    c.homeFirstLegGoals = c.awayFirstLegGoals = MATCHCONTEXT_UNKNOWN;
    EXPECT_EQ(AiAUDIO_getAggregateTarget(0), -1);
}

TEST_F(MatchResults, ResultPositionsAndTablePlace) {
    MatchContext& c = *MATCHCONTEXT_get();
    EXPECT_EQ(AiAUDIO_getTablePosition(), MATCHCONTEXT_UNKNOWN);
    c.competitionKind = 1;
    c.homePlace = 3;
    c.awayPlace = 5;
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 2; ++s) {
            c.reachable[0][r][s] = 10 * s + r;     // best places 0-based
            c.reachable[1][r][s] = 10 * s + r + 4; // worst
        }
    score(2, 1); // team 0 wins, team 1 loses
    EXPECT_EQ(AiAUDIO_getResultPositionA(0), 1);
    EXPECT_EQ(AiAUDIO_getResultPositionB(0), 5);
    EXPECT_EQ(AiAUDIO_getResultPositionA(1), 13);
    EXPECT_EQ(AiAUDIO_getResultPositionB(1), 17);
    score(1, 1);
    EXPECT_EQ(AiAUDIO_getResultPositionA(1), 12);
    // The focus side is the winner when nobody plays; a human side is always the focus.
    score(0, 1);
    EXPECT_EQ(AiAUDIO_getTablePosition(), 5);
    AI::MATCH_team(0).humanCount = 1;
    EXPECT_EQ(AiAUDIO_getTablePosition(), 3);
}

} // namespace match_results_test
