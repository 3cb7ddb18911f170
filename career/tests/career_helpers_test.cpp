// The match-facts log, slot swaps, the manager's name and projected league places.
#include <gtest/gtest.h>

#include <vector>

#include "career/career_helpers.h"
#include "career/career_state.h"
#include "gamedb/language_services.h"
#include "gamedb/team_sheet.h"

namespace {

class CareerHelpers : public ::testing::Test {
  protected:
    void SetUp() override {
        TEAMSHEET_resetForTests();
        STORY_resetState();
    }
    void TearDown() override { TEAMSHEET_resetForTests(); }
};

TEST_F(CareerHelpers, TheFactsLogTakesSixteenEntries) {
    TeamSheetTeam& team = TEAMSHEET_get()->teams[0];
    team.events[1].redCard = 7; // a field a goal entry leaves as it was
    ASSERT_TRUE(FACTLOG_addSubstitution(&team, 600, 5, 15, 1));
    for (int i = 1; i < TEAMSHEET_EVENTS; ++i)
        ASSERT_TRUE(FACTLOG_addGoal(&team, 60 * i, 9, i == 1)) << i;
    EXPECT_FALSE(FACTLOG_addGoal(&team, 5000, 9, 0)) << "the 17th entry";
    EXPECT_FALSE(FACTLOG_addCard(&team, 5000, 9, 1));
    EXPECT_EQ(team.eventCount, TEAMSHEET_EVENTS);
    const TeamSheetEvent* sub = FACTLOG_getEntry(team, 0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->kind, TEAMSHEET_EVENT_SUBSTITUTION);
    EXPECT_EQ(sub->secondPlayerId, 15);
    EXPECT_EQ(sub->injurySubstitution, 1);
    const TeamSheetEvent* goal = FACTLOG_getEntry(team, 1);
    EXPECT_EQ(goal->kind, TEAMSHEET_EVENT_GOAL);
    EXPECT_EQ(goal->goalFlag, 1);
    EXPECT_EQ(goal->redCard, 7);
    EXPECT_EQ(FACTLOG_getEntry(team, 15)->time, 900);
    EXPECT_EQ(FACTLOG_getEntry(team, 16), nullptr);
}

// Without a language file every text reads "$<id> not found", which shows which id was used.
TEST_F(CareerHelpers, NumberedTextsNameTheNumberOrTheNoneText) {
    LANG_resetForTests();
    SYSTEM::STRING texts[3];
    STORY_formatNumberedText(500, 12, texts, 1);
    STORY_formatNumberedText(500, 0, texts, 2);
    EXPECT_STREQ(texts[0].c_str(), "");
    EXPECT_STREQ(texts[1].c_str(), "$500 not found12");
    EXPECT_STREQ(texts[2].c_str(), "  $11032 not found");
    EXPECT_STREQ(SYSTEM::FormatTextWithThreeStrings(7, "a", "b", "c").c_str(), "$7 not found");
    LANG_resetForTests();
}

TEST_F(CareerHelpers, SwappedPlayersKeepTheirSlotsPlaces) {
    TeamSheetTeam& team = TEAMSHEET_get()->teams[1];
    struct Fill {
        int slot, id, position, inMatch, goals;
    };
    for (Fill f : {Fill{0, 10, 0, 33, 0}, Fill{4, 14, 5, 33, 1}, Fill{12, 22, 32, 20, 2}}) {
        team.players[f.slot].playerId = f.id;
        team.players[f.slot].position = f.position;
        team.players[f.slot].inMatchPosition = f.inMatch;
        team.players[f.slot].stats.goals = f.goals;
        team.players[f.slot].shortName = ("P" + std::to_string(f.id)).c_str();
    }
    team.swapPlayers(14, 22);
    EXPECT_EQ(team.players[4].playerId, 22);
    EXPECT_STREQ(team.players[4].shortName.c_str(), "P22");
    EXPECT_EQ(team.players[4].stats.goals, 2);
    EXPECT_EQ(team.players[4].inMatchPosition, 5);
    EXPECT_EQ(team.players[12].playerId, 14);
    EXPECT_EQ(team.players[12].inMatchPosition, 20);
    // An id in no slot stands for slot 0.
    team.swapPlayers(99, 22);
    EXPECT_EQ(team.players[0].playerId, 22);
    EXPECT_EQ(team.players[4].playerId, 10);
    EXPECT_EQ(team.players[0].inMatchPosition, 0);

    team.stats.goals = 3;
    team.stats.result = TEAMSHEET_RESULT_WON;
    team.resetMatchStats();
    EXPECT_EQ(team.stats.goals, 0);
    EXPECT_EQ(team.stats.result, TEAMSHEET_RESULT_LOST);
}

TEST_F(CareerHelpers, TheManagersNameIsFirstNameThenSurname) {
    ManagerProfile profile;
    EXPECT_STREQ(STORY_getManagerProfile().firstName.c_str(), "Manager");
    profile.firstName = "Ada";
    profile.surname = "Lovell";
    profile.values[2] = 4;
    STORY_setManagerProfile(profile);
    EXPECT_STREQ(STORY_getManagerName().c_str(), "Ada Lovell");
    EXPECT_EQ(STORY_getManagerProfile().values[2], 4);
}

TEST_F(CareerHelpers, TheTableSortPivotsAtAFixedIndex) {
    // Nine teams level on points: one partition step, its pivot the pair at 82139 mod 9 = 5,
    // which changes places with the last; eight or fewer are only selection-sorted.
    std::vector<IntPair> nine, eight;
    for (int i = 0; i < 9; ++i)
        nine.push_back({i, 10});
    for (int i = 0; i < 8; ++i)
        eight.push_back({i, 10});
    PAIRSORT_sortByValueDescending(nine.data(), nine.data() + nine.size());
    PAIRSORT_sortByValueDescending(eight.data(), eight.data() + eight.size());
    std::vector<int> nineOrder, eightOrder;
    for (const IntPair& p : nine)
        nineOrder.push_back(p.key);
    for (const IntPair& p : eight)
        eightOrder.push_back(p.key);
    EXPECT_EQ(nineOrder, (std::vector<int>{0, 1, 2, 3, 4, 8, 6, 7, 5}));
    EXPECT_EQ(eightOrder, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(CareerHelpers, ProjectedPlacesCoverEveryRowOfTheLeague) {
    // 40 teams, far beyond a fixed table of 32: team id 100 + i has 80 - 2i points.
    std::vector<IntPair> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back({100 + i, 80 - 2 * i});
    struct Case {
        int team, gamesLeft, points, worst, best;
    };
    const Case cases[] = {
        // No game left: the places of the ranked order.
        {120, 0, 3, 20, 20},
        // The last team, losing with one game left, stays last; the leader keeps the top.
        {139, 1, 0, 39, 39},
        {100, 1, 3, 0, 0},
        // Team 120 (40 points) wins its one game left: if every other team wins too it stays
        // 20th; at best it passes team 119 (42).
        {120, 1, 3, 20, 19},
        // Two games left, this one won: in the worst case it loses the next while team 121
        // (38) wins both and passes it; at best it wins both (46), level with team 117, and is
        // placed first of the equals.
        {120, 2, 3, 21, 17},
    };
    for (const Case& c : cases) {
        int worst = -2, best = -2;
        CAREER_projectStandings(rows, c.team, c.gamesLeft, c.points, &worst, &best);
        EXPECT_EQ(worst, c.worst) << c.team << " " << c.gamesLeft;
        EXPECT_EQ(best, c.best) << c.team << " " << c.gamesLeft;
    }
    int worst = 0, best = 0;
    CAREER_projectStandings(rows, 7, 1, 3, &worst, &best);
    EXPECT_EQ(worst, -1);
    EXPECT_EQ(best, -1);
}

} // namespace
