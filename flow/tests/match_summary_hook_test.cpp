// The season story's flow hooks after a match: the front end returns to the match summary; a
// story match left before its end (or skipped) is lost by the user's side by 2 goals, or one more
// than its first-leg goals, with no player's goals left over against that score.
#include "career/career_state.h"
#include "flow/match_control.h"
#include "flow/match_summary_hook.h"
#include "frontend/natives/newspaper_natives.h"
#include "gamedb/team_sheet.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <string>

namespace match_summary_hook_test {

// Checks what the match summary hooks leave behind once a story match ends, by playing it out, by
// leaving it or by simulating it. Each table row resets the shared story state and team sheet,
// writes a match into them, calls AfterMatch or SetResult directly, then compares the story's
// final score, the team sheet, the match state, the exit code and the newspaper state. Those
// stores are global, so the fixture also clears them around each test. The last test covers only
// the installing of the hooks.
constexpr int kUser = 21, kOther = 23;

// The hooks with the end of the fixture observed.
class ObservedHooks final : public MatchSummaryFlowHooks {
  public:
    // Replaces the base class's handling, so a row sees only the argument passed; -1 stays when
    // the hook was not called.
    void FixtureFinished(int played) override { finished = played; }
    int finished = -1;
};

class MatchSummaryHooksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        STORY_resetState();
        TEAMSHEET_resetForTests();
    }
    void TearDown() override {
        BE_setExitCode(BE_EXIT_RUNNING);
        // Undoes the Install of the last test, which would otherwise leave the summary hooks
        // current for later tests in the process.
        FlowHooks::ResetToDefault();
        STORY_resetState();
        TEAMSHEET_resetForTests();
        SettingsDatabase::Instance().ResetForTests();
    }
};

// Adds up the goals credited to individual slots, which are stored apart from the team's own total
// and can disagree with it.
int goalsOf(const TeamSheetTeam& team) {
    int sum = 0;
    for (const TeamSheetPlayer& slot : team.players)
        sum += slot.stats.goals;
    return sum;
}

TEST_F(MatchSummaryHooksTest, ALeftStoryMatchIsLostByTheUsersSide) {
    struct Case {
        const char* what;
        int exitCode, skipBe;
        bool userAway;
        int userFirstLeg;
        int homeGoals, awayGoals; // the match's own score, all scored by the first two slots
        int expectHome, expectAway;
        int finished; // FixtureFinished's argument; -1 not called
    };
    // The losing margin is the larger of 2 and the first-leg goals plus one: no first-leg goals
    // give 0-2 against a user at home, 3 give 4-0 against a user away. The skipped row has a
    // completed exit code, so SKIP_BE alone turns its 5-0 into a defeat. In the last row the
    // opponents' 4 goals must come down to 2.
    const Case cases[] = {
        {"played to its end", BE_EXIT_COMPLETED, 0, false, 0, 3, 1, 3, 1, 1},
        {"quit at home", BE_EXIT_FRONT_END, 0, false, 0, 1, 0, 0, 2, -1},
        {"quit away, 3 in the first leg", BE_EXIT_QUIT, 0, true, 3, 0, 0, 4, 0, -1},
        {"skipped", BE_EXIT_COMPLETED, 1, false, 0, 5, 0, 0, 2, -1},
        {"the winners had scored more than they are given", BE_EXIT_FRONT_END, 0, false, 0, 1, 4, 0,
         2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        STORY_resetState();
        STORY_state().userTeam = kUser;
        StoryGame& g = STORY_game();
        g.gameType = 2;
        g.homeTeam = c.userAway ? kOther : kUser;
        g.awayTeam = c.userAway ? kUser : kOther;
        TEAMSHEET_resetForTests();
        TeamSheet* sheet = TEAMSHEET_get();
        const int goals[2] = {c.homeGoals, c.awayGoals};
        for (int side = 0; side < 2; ++side) {
            TeamSheetTeam& team = sheet->teams[side];
            team.teamId = side == 0 ? g.homeTeam : g.awayTeam;
            team.stats.goals = goals[side];
            team.stats.goalsConceded = goals[1 - side];
            for (int i = 0; i < TEAMSHEET_SLOTS; ++i)
                team.players[i].playerId = 1000 * (side + 1) + i;
            // Splits the score over two scorers without losing the odd goal: 5 becomes 3 and 2, 1
            // becomes 1 and 0. With two scorers, trimming has to hold for their sum.
            team.players[0].stats.goals = (goals[side] + 1) / 2;
            team.players[1].stats.goals = goals[side] / 2;
            AI::MATCH_state().goals[side] = goals[side];
        }
        // Set on the user's side, which is index 1 when the user plays away.
        sheet->teams[c.userAway ? 1 : 0].firstLegGoals = c.userFirstLeg;
        SettingsDatabase::Instance().SetInt("SKIP_BE", c.skipBe);
        BE_setExitCode(c.exitCode);
        // Starts from a non-zero state, so the 0 expected below must come from AfterMatch.
        GuiSetNewspaperState(3);
        ObservedHooks hooks;
        hooks.AfterMatch();
        EXPECT_EQ(GuiGetNewspaperState(), 0) << "the newspaper state after a match";
        EXPECT_EQ(
            std::string(SettingsDatabase::Instance().GetStringDefault("GUI/FE_RETURN_SCREEN", "")),
            "MATCHSUMMARY");
        EXPECT_EQ(hooks.finished, c.finished);
        EXPECT_EQ(BE_getExitCode(), BE_EXIT_COMPLETED);
        EXPECT_EQ(STORY_getFinalHomeGoals(), c.expectHome) << "the story's result";
        EXPECT_EQ(STORY_getFinalAwayGoals(), c.expectAway);
        const int expect[2] = {c.expectHome, c.expectAway};
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side);
            const TeamSheetTeam& team = sheet->teams[side];
            EXPECT_EQ(team.stats.goals, expect[side]);
            EXPECT_EQ(team.stats.goalsConceded, expect[1 - side]);
            EXPECT_EQ(AI::MATCH_state().goals[side], expect[side]);
            // An upper bound, not equality: a side awarded goals it never scored, such as the 2
            // given after quitting at 1-0, need have no scorers for them.
            EXPECT_LE(goalsOf(team), expect[side]) << "no player keeps a goal beyond the score";
        }
    }
}

// A story match simulated on the screens: the team sheet's result is the story's, the rules'
// winner follows it (a level score by the shoot-out the simulator played), and the paper is the
// match's own.
TEST_F(MatchSummaryHooksTest, ASimulatedStoryMatchIsRecordedAsAPlayedOne) {
    struct Case {
        const char* what;
        int homeGoals, awayGoals, homePens, awayPens;
        int winner;
    };
    // Winner is 0 for home, 1 for away and 2 for a draw. The 1-1 row has no shoot-out goals and
    // stays a draw, while 0-0 with 3-4 on penalties goes to the away side.
    const Case cases[] = {
        {"home win", 2, 0, 0, 0, 0},
        {"away win", 1, 3, 0, 0, 1},
        {"draw", 1, 1, 0, 0, 2},
        {"level, the away side wins the shoot-out", 0, 0, 3, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        STORY_resetState();
        STORY_state().userTeam = kUser;
        StoryGame& g = STORY_game();
        g.gameType = 2;
        g.homeTeam = kUser;
        g.awayTeam = kOther;
        TEAMSHEET_resetForTests();
        TeamSheet* sheet = TEAMSHEET_get();
        const int goals[2] = {c.homeGoals, c.awayGoals};
        const int pens[2] = {c.homePens, c.awayPens};
        for (int side = 0; side < 2; ++side) {
            sheet->teams[side].teamId = side == 0 ? g.homeTeam : g.awayTeam;
            sheet->teams[side].stats.goals = goals[side];
            // SetResult takes only the goals, so the team sheet is where this test supplies the
            // shoot-out score.
            sheet->teams[side].stats.penaltyGoals = pens[side];
        }
        SettingsDatabase::Instance().SetInt("TIEMODE", 1);
        AI::STATS_setResult(-1, 0);
        // Set to running first, so the completed code checked below is the work of SetResult.
        BE_setExitCode(BE_EXIT_RUNNING);
        GuiSetNewspaperState(3);
        ObservedHooks hooks;
        hooks.SetResult(c.homeGoals, c.awayGoals);
        EXPECT_EQ(STORY_getFinalHomeGoals(), c.homeGoals);
        EXPECT_EQ(STORY_getFinalAwayGoals(), c.awayGoals);
        EXPECT_EQ(AI::STATS_get().winningSide, c.winner);
        EXPECT_EQ(AI::MATCH_state().goals[0], c.homeGoals);
        EXPECT_EQ(AI::MATCH_state().goals[1], c.awayGoals);
        EXPECT_EQ(GuiGetNewspaperState(), 0);
        EXPECT_EQ(BE_getExitCode(), BE_EXIT_COMPLETED);
        EXPECT_EQ(hooks.finished, -1) << "the fixture's end is the caller's to say";
    }
}

TEST_F(MatchSummaryHooksTest, InstallMakesTheHooksCurrent) {
    // Only registers the shared instance; no match is set up, and TearDown puts the default hooks
    // back.
    MatchSummaryFlowHooks::Install();
    EXPECT_EQ(FlowHooks::Current(), MatchSummaryFlowHooks::Instance());
}

} // namespace match_summary_hook_test
