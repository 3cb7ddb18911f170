// Fixture generation: the round robin, byes, legs, the search and the schedules that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "career/tournament/tests/tournament_fixture.h"

namespace Tournaments {
namespace {
using namespace TestSupport;

constexpr int GROUP = 0x0E000000;
// Index 0 is Monday, so places 2 and 5 are Wednesday and Saturday. Their equal priority makes the
// round robin take the slots in turn.
const int WED_SAT[7] = {0, 0, 7, 0, 0, 7, 0};

// Reads each game from its lower-numbered side, so a pair comes up once and -1 is skipped. Byes
// drop out too: the phantom has the highest number, and its opponents read -1.
std::set<std::pair<int, int>> roundPairs(const FixtureScheduler& s, int round) {
    std::set<std::pair<int, int>> pairs;
    for (int t = 0; t < s.teamCount; ++t)
        if (s.pairing[round][t] > t) pairs.insert({t, s.pairing[round][t]});
    return pairs;
}

// With 20 slots of equal priority, round r lands in slot r, so a table row can be compared
// directly with the expected round.
TEST(FixtureScheduler, RoundRobinRounds) {
    using P = std::set<std::pair<int, int>>;
    struct Case {
        int teams;
        std::vector<P> rounds;
    } cases[] = {
        {4, {P{{0, 3}, {1, 2}}, P{{0, 2}, {1, 3}}, P{{0, 1}, {2, 3}}}},
        {6,
         {P{{0, 5}, {1, 4}, {2, 3}}, P{{1, 5}, {0, 2}, {3, 4}}, P{{2, 5}, {1, 3}, {0, 4}},
          P{{3, 5}, {2, 4}, {0, 1}}, P{{4, 5}, {0, 3}, {1, 2}}}},
    };
    for (const Case& c : cases) {
        FixtureScheduler s;
        ASSERT_TRUE(s.init(c.teams, 20, WED_SAT, dayFromYMD(2005, 1, 3)).ok);
        // run reports whether the search succeeded, so false is the right answer for a round robin
        // that filled the table.
        EXPECT_FALSE(s.run(false));
        EXPECT_EQ(s.slotsUsed, c.teams - 1);
        for (size_t r = 0; r < c.rounds.size(); ++r)
            EXPECT_EQ(roundPairs(s, int(r)), c.rounds[r]) << c.teams << " teams, round " << r;
    }
}

TEST(FixtureScheduler, FiveTeamsGetAByeEachRound) {
    FixtureScheduler s;
    ASSERT_TRUE(s.init(5, 20, WED_SAT, dayFromYMD(2005, 1, 3)).ok);
    EXPECT_TRUE(s.byeFlag);
    EXPECT_EQ(s.teamCount, 6);
    s.run(false);
    std::set<std::pair<int, int>> all;
    for (int r = 0; r < 5; ++r) {
        // Counts over the five real teams; run has turned the phantom's number into -1 for its
        // opponent, so one -1 a round is the club with the bye.
        int resting = 0;
        for (int t = 0; t < 5; ++t)
            resting += s.pairing[r][t] == -1;
        EXPECT_EQ(resting, 1) << "round " << r;
        for (auto p : roundPairs(s, r))
            all.insert(p);
    }
    EXPECT_EQ(all.size(), 10u); // every pair of five once
}

// The search may spread a round over several days, so properties are checked instead of a fixed
// table: both sides name each other, rest days are kept, and all pairs turn up, which makes 6, 15
// and 28 for the three sizes.
TEST(FixtureScheduler, SearchPlacesEveryPairOnceWithTwoDaysRest) {
    const int everyDay[7] = {3, 3, 7, 3, 3, 7, 1};
    for (int teams : {4, 6, 8}) {
        FixtureScheduler s;
        int start = dayFromYMD(2005, 1, 3);
        ASSERT_TRUE(s.init(teams, 40, everyDay, start).ok);
        ASSERT_TRUE(s.run(true)) << teams;
        std::set<std::pair<int, int>> all;
        std::map<int, int> lastSlot;
        for (int slot = 0; slot < s.slotsUsed; ++slot)
            for (int t = 0; t < teams; ++t) {
                int o = s.pairing[slot][t];
                if (o < 0) continue;
                EXPECT_NE(o, t);
                EXPECT_EQ(s.pairing[slot][o], t);
                if (lastSlot.count(t)) {
                    // Slots 4 and 7 would pass, with two free days between them; 4 and 6 would
                    // not.
                    EXPECT_GE(slot - lastSlot[t], 3) << "every day is playable: slots are days";
                }
                lastSlot[t] = slot;
                all.insert({std::min(t, o), std::max(t, o)});
            }
        EXPECT_EQ(int(all.size()), teams * (teams - 1) / 2);
        EXPECT_LE(s.stepCount, s.stepBudget());
    }
}

// 25 teams fail because they round up to 26, above the limit of 24. Surplus days are no ground for
// refusal: 500 are cut down to MAX_SLOTS.
TEST(FixtureScheduler, RefusesWhatItCannotHold) {
    const int none[7] = {};
    FixtureScheduler s;
    EXPECT_FALSE(s.init(25, 20, WED_SAT, 0).ok);
    EXPECT_FALSE(s.init(4, 20, none, 0).ok);
    EXPECT_FALSE(s.init(1, 20, WED_SAT, 0).ok);
    ASSERT_TRUE(s.init(4, 500, WED_SAT, dayFromYMD(2005, 1, 3)).ok);
    EXPECT_EQ(s.slotCount, FixtureScheduler::MAX_SLOTS);
}

// Each test gets empty tables and a Tournament that works on them through a pointer, so rows
// inserted here are the ones generation reads. The tables are declared first because that pointer
// is taken from them.
class FixtureGeneration : public ::testing::Test {
  protected:
    TournamentTables tables;
    Tournament t{&tables};

    // The round robin gives predictable dates and pairs; a test that needs the search turns it on
    // itself.
    void SetUp() override { t.searchFlag = false; }
    // Slot s holds team 100 + s, while home and away in the fixtures are the slot numbers
    // themselves.
    void addGroup(GroupRow g, int teams) {
        tables.insertGroup(g);
        for (int s = 0; s < teams; ++s)
            tables.insertSlot(slotRow(g.rtsg + s, 100 + s));
    }
    // Keeps the table's order by game number, so front and back are the group's first and last
    // games.
    std::vector<FixtureRow> groupFixtures(int rtsg) {
        std::vector<FixtureRow> out;
        for (const FixtureRow& f : tables.fixtures)
            if (f.rtsg == rtsg) out.push_back(f);
        return out;
    }
};

TEST_F(FixtureGeneration, TwoLegsReverseEveryPairingAndCountDown) {
    addGroup(groupRow(GROUP, 1, 0, 2), 5);
    ASSERT_TRUE(t.generateStageFixtures(GROUP).ok);
    std::vector<FixtureRow> f = groupFixtures(GROUP);
    ASSERT_EQ(f.size(), 20u); // 2 legs x 10 pairs (with a bye each round)
    EXPECT_EQ(f.front().numGamesLeftInGroup, 20);
    EXPECT_EQ(f.back().numGamesLeftInGroup, 1);
    std::map<std::pair<int, int>, int> homeAway;
    for (const FixtureRow& r : f) {
        EXPECT_NE(r.home, r.away);
        // The key keeps home and away apart, so each ordered pair must come up once and so must
        // its mirror.
        ++homeAway[{r.home, r.away}];
        // Among weekdays 0 to 6, 2 and 5 alone leave a remainder of 2.
        EXPECT_EQ(weekdayOf(GameNumber::dayOf(r.gameNumber)) % 3, 2); // Wednesday or Saturday
    }
    for (auto [pair, count] : homeAway) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(homeAway.count({pair.second, pair.first}), 1u);
    }
}

// A league of each size plays in rounds: on each match day every club plays once (one rests in
// an odd league), and a club's grounds alternate: never three games running at one ground, at
// most one repeat a leg, and no more than the fewest a round robin of that size must have.
TEST_F(FixtureGeneration, LeaguesPlayInRoundsWithHomeAndAwayAlternating) {
    for (int teams = 3; teams <= 12; ++teams) {
        for (int legs : {1, 2}) {
            // Assignment replaces the contents and not the object, so the pointer held by t stays
            // good.
            tables = TournamentTables{};
            GroupRow g = groupRow(GROUP, 1, 0, legs);
            g.weekdayPriority[2] = 3; // midweek days too, below the Saturdays
            addGroup(g, teams);
            ASSERT_TRUE(t.generateStageFixtures(GROUP).ok) << teams;
            const std::vector<FixtureRow> f = groupFixtures(GROUP);
            // One club rests each round in an odd league, so 5 clubs need 5 rounds of two games,
            // while 6 need 5 rounds of three.
            const int rounds = teams % 2 ? teams : teams - 1;
            ASSERT_EQ(int(f.size()), legs * teams * (teams - 1) / 2) << teams;
            std::map<int, std::vector<int>> days; // day -> the clubs playing
            std::map<int, std::string> grounds;   // slot -> "H"/"A" in game order
            for (const FixtureRow& r : f) {
                const int day = GameNumber::dayOf(r.gameNumber);
                days[day].push_back(r.home);
                days[day].push_back(r.away);
                grounds[r.home] += 'H';
                grounds[r.away] += 'A';
            }
            ASSERT_EQ(int(days.size()), legs * rounds) << teams << " teams, one round a day";
            for (const auto& [day, clubs] : days) {
                EXPECT_EQ(std::set<int>(clubs.begin(), clubs.end()).size(), clubs.size()) << day;
                EXPECT_EQ(int(clubs.size()), teams - teams % 2) << teams << " teams, day " << day;
                EXPECT_EQ(weekdayOf(day), 5) << "the rounds take the Saturdays";
            }
            // For four clubs and one leg the grounds run HAH, HAA, AHH and AHA: two repeats in
            // all, which is 4 - 2.
            int repeats = 0;
            for (const auto& [slot, s] : grounds) {
                EXPECT_EQ(s.find("HHH"), std::string::npos) << teams << ": " << s;
                EXPECT_EQ(s.find("AAA"), std::string::npos) << teams << ": " << s;
                int own = 0;
                for (size_t i = 1; i < s.size(); ++i)
                    own += s[i] == s[i - 1];
                EXPECT_LE(own, legs) << teams << " teams, club " << slot << ": " << s;
                const int home = int(std::count(s.begin(), s.end(), 'H'));
                // Twice the home games less all games is home minus away: HAH gives 1, and over
                // two legs the reversed venues bring it to 0.
                EXPECT_LE(std::abs(2 * home - int(s.size())), legs == 2 ? 0 : 1) << s;
                repeats += own;
            }
            // The fewest repeats of a round robin: n - 2 a leg for an even league (and as many
            // at the turn of the legs), none within a leg for an odd one.
            const int fewest = teams % 2 ? legs - 1 : legs * (teams - 2);
            EXPECT_LE(repeats, fewest) << teams << " teams, " << legs << " legs";
        }
    }
}

// Equal windows and a single game each put both groups on the same day, where the second must
// number on from the first.
TEST_F(FixtureGeneration, TwoGroupsOnOneDayTakeConsecutiveNumbers) {
    addGroup(groupRow(GROUP, 1, 0, 1), 2);
    addGroup(groupRow(GROUP + 0x100, 1, 0, 1), 2);
    ASSERT_TRUE(t.generateStageFixtures(GROUP).ok);
    ASSERT_EQ(tables.fixtures.size(), 2u);
    EXPECT_EQ(tables.fixtures[1].gameNumber, tables.fixtures[0].gameNumber + 1);
    EXPECT_EQ(tables.fixtures[1].rtsg, GROUP + 0x100);
}

TEST_F(FixtureGeneration, RefusedSchedulesWriteNothingAndSayWhy) {
    struct Case {
        const char* name;
        int teams;
        int priorities[7];
        int endMonth;
        const char* message;
    } cases[] = {
        {"no playable weekday", 4, {0, 0, 0, 0, 0, 0, 0}, 6, "no playable weekday"},
        {"too many teams", 26, {7, 7, 7, 7, 7, 7, 7}, 6, "more than the 24"},
        // Twenty teams need 19 playable days; one Sunday a week for a month has 4 or 5.
        {"too few playable days", 20, {0, 0, 0, 0, 0, 0, 7}, 1, "playable days"},
    };
    for (const Case& c : cases) {
        tables = TournamentTables{};
        // A group that schedules, before the one that is refused: its fixtures are taken back.
        addGroup(groupRow(GROUP, 1, 0, 1), 4);
        GroupRow g = groupRow(GROUP + 0x100, 1, 0, 1);
        std::copy(c.priorities, c.priorities + 7, g.weekdayPriority);
        g.endMonth = c.endMonth;
        g.endWeek = 0;
        addGroup(g, c.teams);
        ScheduleResult r = t.generateStageFixtures(GROUP);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.name << ": " << r.message;
        // The prefix gives the refused group's id as eight hex digits, here GROUP + 0x100.
        EXPECT_NE(r.message.find("0E000100"), std::string::npos) << r.message;
        EXPECT_TRUE(tables.fixtures.empty()) << c.name;
    }
}

// Calls generateGroupFixtures directly for the second group, so the unchanged row count rests on
// that method's own handling and not on the stage's rollback.
TEST_F(FixtureGeneration, AFullDayOfGameNumbersIsRefused) {
    addGroup(groupRow(GROUP, 1, 0, 1), 4);
    ASSERT_TRUE(t.generateStageFixtures(GROUP).ok);
    // Fill the last free numbers of the first game's day.
    int first = tables.fixtures.front().gameNumber;
    // Numbers 0 to 1023 include the day's highest, and the next free one would belong to the
    // following day.
    for (int seq = 0; seq < GameNumber::SEQUENCE_LIMIT; ++seq)
        tables.insertFixture(
            fixtureRow(GameNumber::make(GameNumber::dayOf(first), seq), 0x0D000000, 0, 1, 0));
    size_t before = tables.fixtures.size();
    // Two clubs need one game, and the same window as the first group's puts it on the day just
    // filled.
    tables.insertGroup(groupRow(GROUP + 0x100, 1, 0, 1));
    tables.insertSlot(slotRow(GROUP + 0x100, 1));
    tables.insertSlot(slotRow(GROUP + 0x101, 2));
    ScheduleResult r = t.generateGroupFixtures(*tables.findGroup(GROUP + 0x100), -1);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("1024"), std::string::npos) << r.message;
    EXPECT_EQ(tables.fixtures.size(), before);
}

TEST_F(FixtureGeneration, WindowsEndingBeforeTheyStartAreExtended) {
    GroupRow g = groupRow(GROUP, 1, 0, 1);
    g.startMonth = 11;
    g.endMonth = 2; // November to February: the end moves a year on
    addGroup(g, 6);
    ASSERT_TRUE(t.generateStageFixtures(GROUP).ok);
    EXPECT_EQ(tables.fixtures.size(), 15u);
    int y, m, d;
    dayToYMD(GameNumber::dayOf(tables.fixtures.front().gameNumber), &y, &m, &d);
    // Year and month packed into one number: 2005 and 11 give 200511. The start stays in November
    // 2005, and just the end has moved.
    EXPECT_EQ(y * 100 + m, 200511);
}

TEST_F(FixtureGeneration, AProtectedTeamGetsNoGameNearItsGamesElsewhere) {
    // The search honours blocked days; the round robin does not look at them.
    t.searchFlag = true;
    addGroup(groupRow(GROUP, 1, 0, 1), 4); // team 100 is slot 0
    // Team 100 plays in another tournament on three Saturdays of the window.
    int saturdays[] = {dayFromYMD(2005, 1, 8), dayFromYMD(2005, 1, 22), dayFromYMD(2005, 2, 5)};
    for (int day : saturdays) {
        FixtureRow other = fixtureRow(GameNumber::make(day, 0), 0x0D000000, 0, 1, 0);
        other.homeId = 100;
        other.awayId = 900;
        // A score of 0 or more marks the game as played, so collectBusyTeams reads the two club
        // ids. As an unplayed game it would be looked up through its slots, and this test adds
        // none for it.
        other.homeScore = other.awayScore = 0;
        tables.insertFixture(other);
    }
    ASSERT_TRUE(t.generateGroupFixtures(*tables.findGroup(GROUP), 100).ok);
    int own = 0;
    for (const FixtureRow& f : tables.fixtures) {
        if (f.rtsg != GROUP) continue;
        ++own;
        // Slot 0 is the protected team; games among the other three may fall near those Saturdays.
        if (f.home != 0 && f.away != 0) continue;
        for (int day : saturdays) {
            EXPECT_GT(std::abs(GameNumber::dayOf(f.gameNumber) - day), 2);
        }
    }
    // All 4 * 3 / 2 games are still written: protection moves games and drops none.
    EXPECT_EQ(own, 6);
}

// The pattern needs this tournament, stage index 5 and exactly four teams. The round robin would
// open with 0 v 3 and 1 v 2, so a first day of 0 v 1 and 2 v 3 shows that the pattern has replaced
// it.
TEST_F(FixtureGeneration, VictorsLeagueGroupsOfFourFollowTheFixedPattern) {
    constexpr int VL = 0x20000000;
    GroupRow g = groupRow(VL, 1, 5, 2);
    g.assetId = 223;
    addGroup(g, 4);
    ASSERT_TRUE(t.generateStageFixtures(VL).ok);
    using P = std::set<std::pair<int, int>>;
    const P firstLeg[3] = {P{{0, 1}, {2, 3}}, P{{0, 2}, {1, 3}}, P{{0, 3}, {1, 2}}};
    const P laterLeg[3] = {P{{0, 3}, {1, 2}}, P{{0, 1}, {2, 3}}, P{{0, 2}, {1, 3}}};
    std::map<int, P> days;
    // Pairs are stored smaller number first, so grounds play no part here. The map sorts by day:
    // entries 0 to 2 are the first leg and 3 to 5 the second.
    for (const FixtureRow& f : tables.fixtures)
        days[GameNumber::dayOf(f.gameNumber)].insert(
            {std::min(f.home, f.away), std::max(f.home, f.away)});
    ASSERT_EQ(days.size(), 6u);
    int i = 0;
    for (const auto& [day, pairs] : days) {
        EXPECT_EQ(pairs, i < 3 ? firstLeg[i] : laterLeg[i - 3]) << "day " << i;
        ++i;
    }
}

} // namespace
} // namespace Tournaments
