// The tournament record: game numbers, loading games, resolving slots, outcomes of ties.
#include <gtest/gtest.h>

#include "career/tournament/tests/tournament_fixture.h"

namespace Tournaments {
namespace {
using namespace TestSupport;

TEST(TournamentCalendar, DatesGameNumbersAndWeekdays) {
    int y, m, d;
    dayToYMD(1, &y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 15821015);
    dayToYMD(startDay(), &y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20040601);
    EXPECT_EQ(weekdayOf(startDay()), 1); // a Tuesday

    struct Case {
        int day, sequence, game;
    } cases[] = {{0, 0, 0},
                 {1, 0, 1024},
                 {5, 3, 5 * 1024 + 3},
                 {startDay(), 1023, (startDay() << 10) | 1023}};
    for (const Case& c : cases) {
        EXPECT_EQ(GameNumber::make(c.day, c.sequence), c.game);
        EXPECT_EQ(GameNumber::dayOf(c.game), c.day);
        EXPECT_EQ(GameNumber::firstOfNextDay(c.game), (c.day + 1) << 10);
    }
    // The first Monday of January 2005, plus three weeks.
    EXPECT_EQ(TOURNAMENT_getWindowBoundary(startDay(), 1, 0, 1), dayFromYMD(2005, 1, 3));
    EXPECT_EQ(TOURNAMENT_getWindowBoundary(startDay(), 1, 3, 1), dayFromYMD(2005, 1, 24));
    // A month already past in the base year moves to the next year.
    EXPECT_EQ(TOURNAMENT_getWindowBoundary(startDay(), 3, 0, 0), dayFromYMD(2005, 3, 7));
}

TEST(TournamentGameOutcome, SecondLegsAndSingleGames) {
    struct Case {
        int leg, earlierHome, earlierAway, home, away, homePens, awayPens, homeOutcome;
    } cases[] = {
        // First game 1-0 to X at home, second 1-0 to Y at home: level on aggregate and away goals,
        // no shoot-out, so the second game alone decides.
        {2, 0, 1, 1, 0, 0, 0, 1},
        // Aggregate 2-2; the home side scored once away in the first game (x101): it goes through.
        {2, 1, 2, 1, 0, 0, 0, 1},
        // Aggregate 2-2; lost 1-0 away, won 2-1 at home: the away side's goal here decides.
        {2, 0, 1, 2, 1, 0, 0, -1},
        // Aggregate 3-2 to the home side.
        {2, 1, 1, 2, 1, 0, 0, 1},
        // Level on everything: the shoot-out of this game decides.
        {2, 1, 1, 1, 1, 3, 4, -1},
        {0, -1, -1, 2, 2, 0, 0, 0},
        {0, -1, -1, 1, 1, 5, 4, 1},
        {1, -1, -1, 0, 3, 0, 0, -1},
    };
    for (const Case& c : cases) {
        TournamentGame g;
        g.homeTeam = 10;
        g.awayTeam = 20;
        g.leg = c.leg;
        g.earlierHomeGoals = c.earlierHome;
        g.earlierAwayGoals = c.earlierAway;
        g.homeGoals = c.home;
        g.awayGoals = c.away;
        g.homePenalties = c.homePens;
        g.awayPenalties = c.awayPens;
        EXPECT_EQ(g.outcomeFor(10), c.homeOutcome) << c.home << "-" << c.away;
        EXPECT_EQ(g.outcomeFor(20), -c.homeOutcome);
        EXPECT_EQ(g.outcomeFor(30), 2);
    }
}

class TournamentRecord : public ::testing::Test {
  protected:
    TournamentTables tables;
    Tournament t{&tables};
    static constexpr int GROUP = 0x0E000000;
    static constexpr int FINAL = 0x0E010000;
    int day = dayFromYMD(2005, 1, 5);

    void SetUp() override { tables.managers.push_back(ManagerRow{}); }
};

TEST_F(TournamentRecord, UnplayedFixtureLoadsAndWritesItsResolvedTeams) {
    tables.insertGroup(groupRow(GROUP, 1, 2, 1));
    tables.insertGroup(groupRow(FINAL, 0, 0, 1));
    for (int s = 0; s < 3; ++s)
        tables.insertSlot(slotRow(GROUP + s, 100 + s));
    tables.slots[1].numWins = 2; // team 101 tops the group, team 102 second
    tables.slots[2].numWins = 1;
    tables.insertSlot(slotRow(FINAL + 0, -1, GROUP + 0));
    tables.insertSlot(slotRow(FINAL + 1, -1, GROUP + 1));
    tables.insertFixture(fixtureRow(GameNumber::make(day, 0), FINAL, 1, 0, 1));

    TournamentGame g = t.loadGame(0);
    EXPECT_EQ(g.homeTeam, 102);
    EXPECT_EQ(g.awayTeam, 101);
    EXPECT_EQ(g.homeGoals, -1);
    EXPECT_EQ(g.groupSize, 2);
    EXPECT_EQ(tables.findSlot(FINAL + 0)->teamId, 101);
    EXPECT_EQ(tables.findSlot(FINAL + 1)->teamId, 102);
}

TEST_F(TournamentRecord, SlotSourcesThatLoopOrNameAMissingRankStayUnknown) {
    tables.insertGroup(groupRow(GROUP, 0, 2, 1));
    tables.insertGroup(groupRow(FINAL, 0, 0, 1));
    // Two slots whose sources name each other, and one that asks for rank 7 of a 2-slot group.
    tables.insertSlot(slotRow(GROUP + 0, -1, FINAL + 0));
    tables.insertSlot(slotRow(GROUP + 1, 5));
    tables.insertSlot(slotRow(FINAL + 0, -1, GROUP + 0));
    tables.insertSlot(slotRow(FINAL + 1, -1, GROUP + 7));
    EXPECT_LT(t.resolveSlotTeam(FINAL + 0), 0);
    EXPECT_LT(t.resolveSlotTeam(FINAL + 1), 0);
    EXPECT_LT(t.resolveSlotTeam(0x12345678), 0); // no such slot
}

TEST_F(TournamentRecord, EmptyTablesGiveNoGame) {
    tables.managers.clear();
    TournamentGame g = t.loadGame(0);
    EXPECT_EQ(g.groupId, -1);
    t.advanceToNextGame();
    EXPECT_FALSE(t.HasCurrentFixture());
    EXPECT_EQ(t.getSeasonCount(), 0);
    t.recordResult(); // commits nothing, and does not fail
    EXPECT_TRUE(tables.fixtures.empty());
}

TEST_F(TournamentRecord, SecondLegLoadsWithTheFirstGamesGoalsFromItsOwnSides) {
    tables.insertGroup(groupRow(GROUP, 0, 0, 2));
    tables.insertSlot(slotRow(GROUP + 0, 7));
    tables.insertSlot(slotRow(GROUP + 1, 8));
    tables.insertFixture(fixtureRow(GameNumber::make(day, 0), GROUP, 0, 1, 2));
    tables.insertFixture(fixtureRow(GameNumber::make(day + 7, 0), GROUP, 1, 0, 1));

    int advanced = 0, monthCalls = 0;
    t.onDaysAdvanced = [&](int d) { advanced += d; };
    t.onMonthChanged = [&](int, int) { ++monthCalls; };
    t.advanceToNextGame();
    EXPECT_EQ(advanced, 0); // the first game of a tournament calls neither
    EXPECT_EQ(t.currentGame().leg, 1);
    EXPECT_TRUE(t.isFinalGame());
    t.setScore(2, 1);
    t.recordResult();
    EXPECT_TRUE(t.HasCurrentFixture());

    t.advanceToNextGame();
    EXPECT_EQ(advanced, 7);
    EXPECT_EQ(monthCalls, 0);
    const TournamentGame& g = t.currentGame();
    EXPECT_EQ(g.leg, 2);
    EXPECT_EQ(g.homeTeam, 8);
    EXPECT_EQ(g.earlierHomeGoals, 1);
    EXPECT_EQ(g.earlierAwayGoals, 2);
    EXPECT_TRUE(t.resultPending());
    EXPECT_TRUE(t.HasCurrentFixture()); // loaded and unplayed
    t.setScore(1, 0);
    t.recordResult();
    EXPECT_FALSE(t.resultPending());
    EXPECT_FALSE(t.HasCurrentFixture());
}

TEST_F(TournamentRecord, ReturnGameInAGroupOfFourKeepsLegZero) {
    tables.insertGroup(groupRow(GROUP, 1, 0, 2));
    for (int s = 0; s < 4; ++s)
        tables.insertSlot(slotRow(GROUP + s, 50 + s));
    tables.insertFixture(fixtureRow(GameNumber::make(day, 0), GROUP, 2, 3, 2));
    tables.insertFixture(fixtureRow(GameNumber::make(day + 3, 0), GROUP, 3, 2, 1));
    play(t, 3, 1);
    t.advanceToNextGame();
    EXPECT_EQ(t.currentGame().leg, 0);
    EXPECT_EQ(t.currentGame().earlierHomeGoals, 1);
    EXPECT_EQ(t.currentGame().earlierAwayGoals, 3);
}

TEST_F(TournamentRecord, StartNewSeasonAndClearAll) {
    tables.insertGroup(groupRow(GROUP, 1, 0, 1));
    tables.insertSlot(slotRow(GROUP, 1));
    tables.insertFixture(fixtureRow(GameNumber::make(day, 0), GROUP, 0, 1, 1));
    t.startNewSeason();
    EXPECT_TRUE(tables.fixtures.empty());
    EXPECT_EQ(t.getSeasonCount(), 1);
    t.clearAll();
    EXPECT_TRUE(tables.groups.empty() && tables.slots.empty());
    EXPECT_EQ(t.currentGame().gameNumber, startDay() << 10);
    EXPECT_FALSE(t.resultPending());
}

} // namespace
} // namespace Tournaments
