// What a team loaded for a tournament game learns of its group: its place, points and games, and
// the places still reachable after each result of this game.
#include <gtest/gtest.h>

#include "career/tournament/tests/tournament_fixture.h"
#include "career/tournament/tournament_service.h"
#include "gamedb/team_sheet.h"

namespace team_standings_test {
using namespace Tournaments;
using namespace Tournaments::TestSupport;

constexpr int GROUP = 0x0E000000;

class TeamStandings : public ::testing::Test {
  protected:
    void SetUp() override {
        TOURNAMENT_resetForTests();
        TournamentTables& tables = *TOURNAMENT_tables();
        tables.managers.push_back(ManagerRow{});
        tables.insertGroup(groupRow(GROUP, 1, 5, 1));
        for (int s = 0; s < 4; ++s)
            tables.insertSlot(slotRow(GROUP + s, s + 1));
        const int day = dayFromYMD(2005, 1, 5);
        const int pairs[6][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {0, 3}, {1, 2}};
        for (int g = 0; g < 6; ++g)
            tables.insertFixture(fixtureRow(GameNumber::make(day + 7 * (g / 2), g % 2), GROUP,
                                            pairs[g][0], pairs[g][1], 6 - g));
        Tournament& t = *GUI::getTournament();
        // Team 1 beats 2 and 3, team 2 beats 4, 3 and 4 draw: points 6, 3, 1, 1.
        play(t, 1, 0);
        play(t, 0, 0);
        play(t, 2, 0);
        play(t, 1, 0);
        t.advanceToNextGame(); // team 1 against team 4
    }
    void TearDown() override { TOURNAMENT_resetForTests(); }

    TeamSheetTeam loaded(int teamId) {
        TeamSheetTeam team;
        team.reset();
        team.teamId = teamId;
        CAREER_loadTournamentStandings(&team);
        return team;
    }
};

TEST_F(TeamStandings, TheGroupLeaderCanOnlyBeCaughtByLosing) {
    const TeamSheetTeam team = loaded(1);
    EXPECT_EQ(team.teamsInGroup, 4);
    EXPECT_EQ(team.points, 6);
    EXPECT_EQ(team.place, 0);
    EXPECT_EQ(team.gamesPlayed, 2);
    // One game left, this one: every other team winning it still leaves a win or draw first; a
    // loss lets team 2 level on points, and the worst place counts the tie against the team.
    EXPECT_EQ(team.worstPlace[0], 0);
    EXPECT_EQ(team.worstPlace[1], 0);
    EXPECT_EQ(team.worstPlace[2], 1);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(team.bestPlace[r], 0) << r;
}

TEST_F(TeamStandings, PlacesFollowTheRankingAndStrangersLearnNothing) {
    // Teams 3 and 4 have a point each; 4 lost by one goal, 3 by two.
    EXPECT_EQ(loaded(4).place, 2);
    EXPECT_EQ(loaded(3).place, 3);
    const TeamSheetTeam stranger = loaded(77);
    EXPECT_EQ(stranger.teamsInGroup, 0);
    EXPECT_EQ(stranger.place, 0);
    EXPECT_EQ(stranger.worstPlace[2], 0);
}

} // namespace team_standings_test
