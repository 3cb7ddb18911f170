// The tournament's flow hooks after a match: a played match hands its score to the tournament; a
// match left before its end (or skipped) is lost by the side a person controls, the home side's
// controller tested first, by 2 goals or one more than that side's first-leg goals.
#include "career/tournament/tournament.h"
#include "flow/flow_hooks.h"
#include "flow/match_control.h"
#include "frontend/natives/game_mode_natives.h"
#include "gamedb/team_sheet.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

namespace {

class TournamentHooksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        GUI_resetGameMode();
        TEAMSHEET_get()->teams[0].reset();
        TEAMSHEET_get()->teams[1].reset();
    }
    void TearDown() override {
        BE_setExitCode(BE_EXIT_RUNNING);
        GUI_resetGameMode();
        SettingsDatabase::Instance().ResetForTests();
    }
};

TEST_F(TournamentHooksTest, AnUnfinishedMatchIsLostByTheSideAPersonControls) {
    struct Case {
        const char* what;
        int exitCode, skipBe;
        bool homeHuman, awayHuman;
        int homeFirstLeg, awayFirstLeg;
        int homeGoals, awayGoals; // the match's own score
        int expectHome, expectAway;
    };
    const Case cases[] = {
        {"played to its end", BE_EXIT_COMPLETED, 0, true, false, 0, 0, 3, 1, 3, 1},
        {"home side leaves", BE_EXIT_FRONT_END, 0, true, false, 0, 0, 1, 0, 0, 2},
        {"away side leaves", BE_EXIT_FRONT_END, 0, false, true, 0, 0, 0, 4, 2, 0},
        {"both controlled: the home side forfeits", BE_EXIT_QUIT, 0, true, true, 0, 0, 0, 0, 0, 2},
        {"one more than the first leg", BE_EXIT_FRONT_END, 0, true, false, 3, 0, 0, 0, 0, 4},
        {"the away side's first leg", BE_EXIT_FRONT_END, 0, false, true, 0, 1, 0, 0, 2, 0},
        {"a skipped match", BE_EXIT_COMPLETED, 1, true, false, 0, 0, 5, 0, 0, 2},
    };
    for (const Case& c : cases) {
        TeamSheet* sheet = TEAMSHEET_get();
        sheet->teams[0].userTeam = c.homeHuman;
        sheet->teams[1].userTeam = c.awayHuman;
        sheet->teams[0].firstLegGoals = c.homeFirstLeg;
        sheet->teams[1].firstLegGoals = c.awayFirstLeg;
        sheet->teams[0].stats.goals = c.homeGoals;
        sheet->teams[1].stats.goals = c.awayGoals;
        SettingsDatabase::Instance().SetInt("SKIP_BE", c.skipBe);
        BE_setExitCode(c.exitCode);
        FLOW_tournamentHooks()->AfterMatch();
        // The fixture's end copies the tournament's game into the last-game record.
        const Tournaments::TournamentGame& last = GUI::getLastTournamentGame();
        EXPECT_EQ(last.homeGoals, c.expectHome) << c.what;
        EXPECT_EQ(last.awayGoals, c.expectAway) << c.what;
    }
}

// A level score takes the shoot-out of the sheet's match when the sheet holds the tournament's
// game; a sheet of other teams (a forfeit's, a previous game's) adds none.
TEST_F(TournamentHooksTest, ALevelGameKeepsItsShootOut) {
    struct Case {
        const char* what;
        bool sameTeams;
        int homeGoals, awayGoals, homeShootOut, awayShootOut;
        int expectHomePens, expectAwayPens;
    };
    const Case cases[] = {
        {"won on penalties by the home side", true, 1, 1, 4, 3, 4, 3},
        {"won on penalties by the away side", true, 0, 0, 2, 4, 2, 4},
        {"not level: no shoot-out", true, 2, 1, 4, 3, 0, 0},
        {"the sheet of another game", false, 1, 1, 4, 3, 0, 0},
    };
    for (const Case& c : cases) {
        const Tournaments::TournamentGame& game = GUI::getTournament()->currentGame();
        TeamSheet* sheet = TEAMSHEET_get();
        sheet->teams[0].teamId = c.sameTeams ? game.homeTeam : 901;
        sheet->teams[1].teamId = c.sameTeams ? game.awayTeam : 902;
        sheet->teams[0].stats.penaltyGoals = c.homeShootOut;
        sheet->teams[1].stats.penaltyGoals = c.awayShootOut;
        GUI::getTournament()->setPenaltyScore(0, 0);
        FLOW_tournamentHooks()->SetResult(c.homeGoals, c.awayGoals);
        FLOW_tournamentHooks()->FixtureFinished(1);
        const Tournaments::TournamentGame& last = GUI::getLastTournamentGame();
        EXPECT_EQ(last.homePenalties, c.expectHomePens) << c.what;
        EXPECT_EQ(last.awayPenalties, c.expectAwayPens) << c.what;
        const int winner = c.expectHomePens > c.expectAwayPens ? 1 : -1;
        if (c.homeGoals == c.awayGoals && c.sameTeams) {
            EXPECT_EQ(last.outcomeFor(last.homeTeam), winner) << c.what;
        }
    }
}

} // namespace
