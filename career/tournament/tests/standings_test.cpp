// Results and standings: two-leg ties, group rankings, head-to-head and moving teams on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "career/tournament/tests/tournament_fixture.h"
#include "gamedb/record_helpers.h"
#include "system/settings_database.h"

namespace Tournaments {
namespace {
using namespace TestSupport;

constexpr int TIE = 0x0E000000;
constexpr int NEXT = 0x0E010000;

class Standings : public ::testing::Test {
  protected:
    TournamentTables tables;
    Tournament t{&tables};
    int day = dayFromYMD(2005, 1, 5);

    void SetUp() override { tables.managers.push_back(ManagerRow{}); }
};

TEST_F(Standings, TwoLegTieGoesToTheSideWithMoreAwayGoals) {
    // X (slot 0) beats Y 2-1 at home, then Y wins 1-0 at home: 2-2, Y scored away.
    tables.insertGroup(groupRow(TIE, 0, 2, 2));
    tables.insertGroup(groupRow(NEXT, 0, 0, 1));
    tables.insertSlot(slotRow(TIE + 0, 1, -1, NEXT + 0));
    tables.insertSlot(slotRow(TIE + 1, 2));
    tables.insertSlot(slotRow(NEXT + 0, -1, TIE + 0));
    tables.insertSlot(slotRow(NEXT + 1, 9));
    tables.insertFixture(fixtureRow(GameNumber::make(day, 0), TIE, 0, 1, 2));
    tables.insertFixture(fixtureRow(GameNumber::make(day + 7, 0), TIE, 1, 0, 1));
    std::vector<int> eliminated;
    t.onTeamEliminated = [&](int team, int) { eliminated.push_back(team); };

    play(t, 2, 1);
    const SlotRow* x = tables.findSlot(TIE + 0);
    const SlotRow* y = tables.findSlot(TIE + 1);
    EXPECT_EQ(x->numGoalsFor, 200);
    EXPECT_EQ(x->numGoalsAgainst, 101);
    EXPECT_EQ(x->numWins + x->numDraws + x->numLosses, 0);
    play(t, 1, 0);
    EXPECT_EQ(y->numGoalsFor, 201);
    EXPECT_EQ(y->numGoalsAgainst, 200);
    EXPECT_EQ(y->numWins, 1);
    EXPECT_GT(y->aggregateRanking(), x->aggregateRanking());
    EXPECT_EQ(tables.findSlot(NEXT + 0)->teamId, 2);
    EXPECT_EQ(eliminated, std::vector<int>{1});
}

TEST_F(Standings, ShootOutInTheSecondLegDecidesALevelTie) {
    tables.insertGroup(groupRow(TIE, 0, 0, 2));
    tables.insertSlot(slotRow(TIE + 0, 1));
    tables.insertSlot(slotRow(TIE + 1, 2));
    tables.insertFixture(fixtureRow(GameNumber::make(day, 0), TIE, 0, 1, 2));
    tables.insertFixture(fixtureRow(GameNumber::make(day + 7, 0), TIE, 1, 0, 1));
    std::vector<int> won;
    t.onTournamentWon = [&](int team, int) { won.push_back(team); };
    play(t, 1, 1);
    play(t, 1, 1, 3, 4); // level on aggregate and away goals; slot 0's team wins on penalties
    EXPECT_EQ(tables.findSlot(TIE + 0)->numWins, 1);
    EXPECT_EQ(won, std::vector<int>{1});
}

TEST_F(Standings, LeagueRanksByPointsThenGoalDifferenceThenGoalsFor) {
    // Packed fields must not overlap: goal counts beyond 1024 still rank by difference first.
    struct Case {
        int wins, draws, goalsFor, goalsAgainst;
    } rows[] = {
        {2, 0, 3000, 2990}, // 6 points, +10
        {2, 0, 40, 20},     // 6 points, +20
        {2, 0, 30, 10},     // 6 points, +20, fewer goals
        {1, 4, 1, 0},       // 7 points
        {0, 0, 0, 2000},    // a very negative difference stays last
    };
    const int order[] = {3, 1, 2, 0, 4};
    std::vector<int> indexes;
    for (int i = 0; i < 5; ++i) {
        SlotRow r = slotRow(TIE + i, 10 + i);
        r.numWins = rows[i].wins;
        r.numDraws = rows[i].draws;
        r.numGoalsFor = rows[i].goalsFor;
        r.numGoalsAgainst = rows[i].goalsAgainst;
        tables.insertSlot(r);
        indexes.push_back(i);
    }
    std::vector<int> ranked = t.rankGroup(TIE, indexes);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ranked[i], 10 + order[i]) << "rank " << i;
}

// A row ranks by the game database's one "_ranking" int: ((points x 2048) OR (goal difference +
// 1024)) x 1024 OR goals for. A value that int cannot hold ranks as if at the end of its field
// (never spilling into the next, nor folding back) and is named as the row passes it.
TEST_F(Standings, OneRankingThePackedIntHeldAtItsFields) {
    const struct {
        int wins, draws, goalsFor, goalsAgainst;
        int ranking; // -1: as GAMEDB_packRanking gives it, checked by order below
        bool holds;
    } cases[] = {
        {3, 1, 7, 3, ((10 * 2048) | (4 + 1024)) * 1024 | 7, true},
        {0, 0, 0, 5, ((0 * 2048) | (-5 + 1024)) * 1024 | 0, true},
        {341, 0, 1023, 0, ((1023 * 2048) | (1023 + 1024)) * 1024 | 1023, true},
        {0, 0, 1023, 2047, ((0 * 2048) | 0) * 1024 | 1023, true},
        {0, 0, 1100, 0, ((0 * 2048) | 2047) * 1024 | 1023, false},
        {0, 0, 0, 1030, 0, false},
        {400, 0, 0, 0, ((1023 * 2048) | 1024) * 1024, false},
    };
    for (const auto& c : cases) {
        SlotRow r;
        r.numWins = c.wins;
        r.numDraws = c.draws;
        r.numGoalsFor = c.goalsFor;
        r.numGoalsAgainst = c.goalsAgainst;
        SCOPED_TRACE(std::to_string(r.points()) + " points, " + std::to_string(c.goalsFor) + "-" +
                     std::to_string(c.goalsAgainst));
        EXPECT_EQ(r.ranking(), c.ranking);
        EXPECT_EQ(r.ranking(), GAMEDB_packRanking(r.points(), c.goalsFor, c.goalsAgainst));
        EXPECT_EQ(r.rankingHolds(), c.holds);
    }
    // Past the fields, the order still goes the right way.
    EXPECT_GT(GAMEDB_packRanking(0, 1100, 0), GAMEDB_packRanking(0, 1000, 0));
    EXPECT_LT(GAMEDB_packRanking(0, 0, 1030), GAMEDB_packRanking(0, 0, 1020));
    EXPECT_GT(GAMEDB_packRanking(1100, 0, 0), GAMEDB_packRanking(1000, 0, 0));

    // A league row that passes 1023 goals is named once, as it passes.
    tables.insertGroup(groupRow(TIE, 1, 0, 1));
    SlotRow big = slotRow(TIE + 0, 1);
    big.numGoalsFor = 1020;
    tables.insertSlot(big);
    tables.insertSlot(slotRow(TIE + 1, 2));
    tables.insertFixture(fixtureRow(GameNumber::make(day, 0), TIE, 0, 1, 3));
    tables.insertFixture(fixtureRow(GameNumber::make(day + 7, 0), TIE, 0, 1, 2));
    tables.insertFixture(fixtureRow(GameNumber::make(day + 14, 0), TIE, 0, 1, 1));
    std::string said[3];
    const int scores[3] = {3, 1, 2}; // 1023 still fits; 1024 and 1026 do not
    for (int g = 0; g < 3; ++g) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        play(t, scores[g], 0);
        said[g] = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(said[0], "");
    EXPECT_NE(said[1].find("team 1 of group 0E000000"), std::string::npos) << said[1];
    EXPECT_NE(said[1].find("1024 goals for"), std::string::npos) << said[1];
    EXPECT_EQ(said[2], "");
}

TEST_F(Standings, HeadToHeadPutsTheWinnerOfTheMeetingFirstAndIsAStrictOrder) {
    SettingsDatabase::Instance().Init();
    SettingsDatabase::Instance().SetInt("TOURNAMENT/TYPE", 2);
    tables.insertGroup(groupRow(TIE, 1, 5, 1));
    // Teams 1 and 2 level on points; 1 beat 2 but has the worse overall difference. Teams 3 and
    // 4 are level on everything and neither is a user team; team 5 equals them but is the user's.
    int points[] = {4, 4, 1, 1, 1};
    int diff[] = {-3, 5, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        SlotRow r = slotRow(TIE + i, i + 1);
        r.numWins = points[i] / 3;
        r.numDraws = points[i] % 3;
        r.numGoalsFor = 5 + diff[i];
        r.numGoalsAgainst = 5;
        tables.insertSlot(r);
    }
    tables.managers[0].teamId = 5;
    FixtureRow meeting = fixtureRow(1, TIE, 0, 1, 0);
    meeting.homeId = 1;
    meeting.awayId = 2;
    meeting.homeScore = 1;
    meeting.awayScore = 0;
    tables.insertFixture(meeting);

    std::vector<int> ranked = t.rankGroup(TIE, {0, 1, 2, 3, 4});
    SettingsDatabase::Instance().SetInt("TOURNAMENT/TYPE", 1);
    EXPECT_EQ(ranked, (std::vector<int>{1, 2, 5, 3, 4}));
    // By points and goal difference instead, team 2 goes first.
    EXPECT_EQ(t.rankGroup(TIE, {0, 1, 2, 3, 4})[0], 2);
    for (int a = 1; a <= 5; ++a) {
        EXPECT_EQ(t.compareHeadToHead(TIE, a, a), 0);
        for (int b = 1; b <= 5; ++b)
            EXPECT_EQ(t.compareHeadToHead(TIE, a, b), -t.compareHeadToHead(TIE, b, a));
    }
}

TEST_F(Standings, VictorsLeagueLastSixteenSeparatesLeaguesAndGroups) {
    constexpr int VL = 0x20000000;
    GroupRow last16 = groupRow(VL + 0x10000, 0, 4, 2);
    last16.assetId = 223;
    tables.insertGroup(last16);
    // Sixteen places; pair 0 holds two teams of league 1. Entry 3 has league 1 too, entry 5 does
    // not and comes from another group.
    int leagues[16] = {1, 1, 3, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (int i = 0; i < 16; ++i) {
        tables.insertSlot(slotRow(VL + 0x10000 + (i / 2) * 0x100 + i % 2, 100 + i, VL + i * 0x100));
        tables.leagueLinks.push_back({100 + i, leagues[i]});
    }
    t.drawVictorsLeagueLastSixteen();
    std::vector<int> teams;
    for (const SlotRow& s : tables.slots)
        teams.push_back(s.teamId);
    EXPECT_EQ(teams[0], 100);
    EXPECT_EQ(teams[1], 105);
    EXPECT_EQ(teams[5], 101);
    for (int k = 0; k < 8; ++k)
        EXPECT_NE(t.teamLeague(teams[2 * k]), t.teamLeague(teams[2 * k + 1])) << "pair " << k;
}

} // namespace
} // namespace Tournaments
