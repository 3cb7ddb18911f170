// What the rest of the game asks of the running tournament: whether one runs, the kind of its
// current game, and the facts the team sheet's fixture set-up takes from it, through a cup whose
// semi-finals are played over two legs.
#include <gtest/gtest.h>

#include "career/tournament/tests/tournament_fixture.h"
#include "career/tournament/tournament_service.h"
#include "career/tournament_queries.h"
#include "gamedb/game_mode_hooks.h"
#include "system/settings_database.h"

namespace tournament_queries_test {

using namespace Tournaments;

constexpr int BASE = Tournament::CUSTOM_BASE;

class TournamentQueries : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        TOURNAMENT_resetForTests();
        t = GUI::getTournament();
        // A cup of four: two-legged semi-finals, a one-game final.
        ASSERT_EQ(t->createCustomTournament(2, 2, 2, 2, 1, 402), BASE);
        const int teams[4] = {101, 102, 103, 104};
        for (int i = 0; i < 4; ++i)
            t->tables()->findSlot(BASE + (i / 2) * 0x100 + i % 2)->teamId = teams[i];
        t->searchFlag = false;
        ASSERT_TRUE(t->generateStageFixtures(BASE).ok);
        t->tables()->managers.push_back(ManagerRow{});
    }
    void TearDown() override {
        TOURNAMENT_resetForTests();
        SettingsDatabase::Instance().ResetForTests();
    }
    void play(int home, int away) {
        t->setScore(home, away);
        t->recordResult();
    }
    Tournament* t = nullptr;
};

TEST_F(TournamentQueries, NothingRunsOutsideATournamentOrBeforeItsFirstGame) {
    EXPECT_FALSE(TOURNAMENT_isActive()) << "no game loaded yet";
    t->advanceToNextGame();
    EXPECT_FALSE(TOURNAMENT_isActive()) << "a friendly's game mode";
    EXPECT_FALSE(GuiCareerIsActive());
    SettingsDatabase::Instance().SetInt("OPTIONS/GAMEMODE", 1);
    EXPECT_TRUE(TOURNAMENT_isActive());
    EXPECT_FALSE(GuiCareerIsActive()) << "a tournament is not a career";
    SettingsDatabase::Instance().SetInt("OPTIONS/GAMEMODE", 2);
    EXPECT_TRUE(GuiCareerIsActive());
    TournamentFixtureFacts facts;
    const TournamentGame& g = t->currentGame();
    EXPECT_FALSE(TOURNAMENT_fixtureFacts(g.awayTeam, g.homeTeam, &facts))
        << "the sides the other way round are another fixture";
}

TEST_F(TournamentQueries, TheCupsGamesAreToldAsTheyComeUp) {
    SettingsDatabase::Instance().SetInt("OPTIONS/GAMEMODE", 1);
    struct Step {
        int home, away;    // the result played
        int leg;           // of the game before it is played
        int meeting;       // its meeting number
        bool firstOfStage; // for the home side
        int earlierHome;   // the home side's goals in the earlier meeting (-1 none)
        bool final, knockout;
        int round;
    };
    // Semi-final 1 and 2, first legs; then the second legs; then the final.
    const Step steps[] = {{2, 1, 1, 1, true, -1, false, true, 2},
                          {0, 0, 1, 1, true, -1, false, true, 2},
                          {1, 0, 2, 2, false, 1, false, true, 2},
                          {3, 1, 2, 2, false, 0, false, true, 2},
                          {1, 0, 0, 1, false, -1, true, true, 0}};
    for (const Step& s : steps) {
        t->advanceToNextGame();
        const TournamentGame& g = t->currentGame();
        ASSERT_TRUE(TOURNAMENT_isActive());
        EXPECT_EQ(TOURNAMENT_currentCode(), g.groupId);
        EXPECT_EQ(TOURNAMENT_currentGameNumber(), g.gameNumber);
        EXPECT_EQ(TOURNAMENT_isKnockoutGame(), s.knockout);
        EXPECT_FALSE(TOURNAMENT_isGroupGame());
        EXPECT_EQ(TOURNAMENT_isFinalGame(), s.final);
        EXPECT_FALSE(TOURNAMENT_isLargeKnockoutStage());
        EXPECT_EQ(TOURNAMENT_knockoutRoundValue(), s.round);
        TournamentFixtureFacts f;
        ASSERT_TRUE(TOURNAMENT_fixtureFacts(g.homeTeam, g.awayTeam, &f));
        EXPECT_EQ(f.code, g.groupId);
        EXPECT_EQ(f.assetId, 402);
        EXPECT_EQ(f.leg, s.leg) << g.homeTeam << " v " << g.awayTeam;
        EXPECT_EQ(f.legs, s.final ? 1 : 2);
        EXPECT_EQ(f.meetingNumber, s.meeting);
        EXPECT_EQ(f.homeFirstGameOfStage, s.firstOfStage);
        EXPECT_EQ(f.homeEarlierGoals, s.earlierHome);
        EXPECT_EQ(f.finalGame, s.final);
        EXPECT_FALSE(f.international);
        play(s.home, s.away);
    }
}

} // namespace tournament_queries_test
