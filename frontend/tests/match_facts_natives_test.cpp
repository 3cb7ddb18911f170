// The match facts, bookings and scorers of the live match as the screens after a match read
// them, the times they show, and the interface sounds by name.
#include "frontend/native_table.h"
#include "frontend/natives/match_facts_natives.h"
#include "gamedb/language_services.h"
#include "gamedb/team_sheet.h"
#include "match/match_stats.h"
#include "platform/mem/tests/heap_checked_test.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fills the team sheet with three players a side whose values follow from side and slot: id 100 *
// (side + 1) + slot, shirt 7 + slot + 10 * side. Player 201 is therefore Away1 with number 18, and
// player 102 is Home2 with number 9.
class MatchFactsNatives : public HeapCheckedTest {
  protected:
    void SetUp() override {
        HeapCheckedTest::SetUp();
        SettingsDatabase::Instance().ResetForTests();
        AI::STATS_reset();
        TeamSheet* sheet = TEAMSHEET_get();
        ASSERT_NE(sheet, nullptr);
        const char* names[2] = {"HOMES", "AWAYS"};
        for (int side = 0; side < 2; ++side) {
            TeamSheetTeam& team = sheet->teams[side];
            team.shortName = names[side];
            for (int slot = 0; slot < 3; ++slot) {
                team.players[slot].playerId = 100 * (side + 1) + slot;
                team.players[slot].jerseyNumber = 7 + slot + 10 * side;
                team.players[slot].surname =
                    (std::string(side ? "Away" : "Home") + std::to_string(slot)).c_str();
            }
        }
    }
    // Undoes SetUp in reverse: the statistics, sheet and settings are put back before the base
    // class ends its part.
    void TearDown() override {
        AI::STATS_reset();
        TEAMSHEET_resetForTests();
        SettingsDatabase::Instance().ResetForTests();
        HeapCheckedTest::TearDown();
    }
    // The reply is copied into a std::string on return, since the pointer from c_str() is good
    // only while the native's temporary result lives.
    static std::string Call(const char* text) { return GUI::callNative(text).c_str(); }
    // Matches whole pairs by requiring "&" on both sides, so "home_goals=1" is not found in
    // "home_goals=12". Several pairs joined with "&" also check that they are adjacent and in
    // order. The reply's very first pair has no "&" before it and cannot be found this way.
    static bool Has(const std::string& reply, const std::string& pair) {
        return (reply + "&").find("&" + pair + "&") != std::string::npos;
    }
    // Clears the entry before filling it so that no field of an older goal survives. It does not
    // touch goalCount, which the caller must set to cover the entries written.
    static void Goal(int index, uint8_t flags, int playerId, int minute) {
        AI::StatsGoalEntry& e = AI::STATS_get().goalList[index];
        e = AI::StatsGoalEntry{};
        e.flags = flags;
        e.playerId = playerId;
        e.minute = int16_t(minute);
    }
};

TEST_F(MatchFactsNatives, AShootOutWinnerShowsOneGoalAheadUnlessTheMatchAllowsNoDraw) {
    AI::STATS_get().goals[0] = AI::STATS_get().goals[1] = 1;
    AI::STATS_get().shootOutGoals[0] = 5;
    AI::STATS_get().shootOutGoals[1] = 4;
    // From 1-1 with a 5-4 shoot-out, tie mode 0 shows 2-1 and tie mode 1 leaves 1-1.
    const struct { int tieMode, home, away; } cases[] = {{0, 2, 1}, {1, 1, 1}};
    for (const auto& c : cases) {
        SettingsDatabase::Instance().SetInt("TIEMODE", c.tieMode);
        const std::string facts = Call("GuiGetMatchFacts");
        EXPECT_TRUE(Has(facts, "home_goals=" + std::to_string(c.home))) << facts;
        EXPECT_TRUE(Has(facts, "away_goals=" + std::to_string(c.away))) << facts;
        // The shoot-out's own score, for the screens that give the whole result.
        EXPECT_TRUE(Has(facts, "shootout=1&home_penalties=5&away_penalties=4")) << facts;
    }
}

// After the short names the whole ones (the short one when a team has none), and no extra time
// or shoot-out in a match that had neither.
TEST_F(MatchFactsNatives, TheFactsNameTheTeamsWholeAfterTheirShortNames) {
    // Only the home side gets a whole name; the away side has none and falls back to AWAYS.
    TEAMSHEET_get()->teams[0].name = "Home Side Wanderers";
    const std::string facts = Call("GuiGetMatchFacts");
    EXPECT_TRUE(Has(facts, "home_fullname=Home%20Side%20Wanderers&away_fullname=AWAYS") ||
                Has(facts, "home_fullname=Home Side Wanderers&away_fullname=AWAYS"))
        << facts;
    EXPECT_GT(facts.find("home_fullname="), facts.find("away_name=")) << facts;
    EXPECT_TRUE(Has(facts, "extra_time=0&shootout=0&home_penalties=0&away_penalties=0")) << facts;
}

TEST_F(MatchFactsNatives, TheFactsCarryBothSidesStatisticsInOrderAndTheirNames) {
    AI::STATS_side(0).shotAttempts = 12;
    AI::STATS_side(0).shotsOnGoal = 5;
    AI::STATS_side(1).corners = 6;
    AI::STATS_side(1).offsides = 2;
    const std::string facts = Call("GuiGetMatchFacts");
    // rfind with position 0 can match only at the start, so this fixes the first fields and their
    // order, not just their presence.
    EXPECT_EQ(facts.rfind("rtype=obj&home_goals=0&away_goals=0&home_totalshots=12&"
                          "home_shotsontarget=5&",
                          0),
              0u)
        << facts;
    EXPECT_TRUE(Has(facts, "away_corners=6&away_offsides=2")) << facts;
    const size_t homeName = facts.find("&home_name=HOMES&away_name=AWAYS");
    EXPECT_NE(homeName, std::string::npos) << facts;
    EXPECT_GT(homeName, facts.find("away_possesion=")) << "the names come after the statistics";
}

TEST_F(MatchFactsNatives, ScorersComeInTimeOrderWithoutReorderingTheMatchsList) {
    // The goals go in out of time order, at 100, 12, 40 and 120 minutes. The reply must number
    // them 12, 40, 100 and drop the shoot-out kick.
    Goal(0, 0, 101, 100);                       // home 1, 100 minutes
    Goal(1, AI::STATSGOAL_SIDE1, 200, 12);      // away 0
    Goal(2, AI::STATSGOAL_OWN_GOAL, 102, 40);   // home 2 puts it in his own net
    Goal(3, AI::STATSGOAL_SHOOT_OUT, 101, 120); // a shoot-out kick is no scorer
    AI::STATS_get().goalCount = 4;
    const std::string reply = Call("GuiGetScoring");
    EXPECT_TRUE(Has(reply, "goalNum0=17&goalName0=Away0&goalTeam0=AWAYS&goalTime0=12:00")) << reply;
    // Without a language manager the own-goal text is taken as empty, so the expected name is then
    // just Home2.
    LanguageManager* language = LANG_getManager();
    SYSTEM::STRING ownGoal = language ? language->getText(11526) : SYSTEM::STRING();
    SYSTEM::STRING escaped(("Home2" + std::string(ownGoal.c_str())).c_str());
    // The name and the own-goal text are joined first and escaped together, the form in which the
    // reply is expected to carry them.
    EscapeResultValue(escaped);
    EXPECT_TRUE(Has(reply, std::string("goalNum1=9&goalName1=") + escaped.c_str() +
                               "&goalTeam1=HOMES&goalTime1=40:00"))
        << reply;
    EXPECT_TRUE(Has(reply, "goalNum2=8&goalName2=Home1&goalTeam2=HOMES&goalTime2=100:00")) << reply;
    EXPECT_EQ(reply.find("goalNum3"), std::string::npos) << reply;
    const int minutes[] = {100, 12, 40, 120};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(AI::STATS_get().goalList[i].minute, minutes[i]) << "the live list is unsorted";
}

TEST_F(MatchFactsNatives, BookingsNameTheCardThePlayerAndHisTeam) {
    AI::StatsBookingEntry& yellow = AI::STATS_get().bookingList[0];
    yellow = AI::StatsBookingEntry{};
    // Flag 1 is reported as card 0 and flag 2 as card 1. The value is in minutes, so 5 shows as
    // 05:00.
    yellow.flags = 1;
    yellow.playerId = 201;
    yellow.value = 5;
    AI::StatsBookingEntry& red = AI::STATS_get().bookingList[1];
    red = AI::StatsBookingEntry{};
    red.flags = 2;
    red.playerId = 999; // not on the sheet: the first slot's player
    red.value = 88;
    AI::STATS_get().bookingCount = 2;
    const std::string reply = Call("GuiGetBooking");
    EXPECT_TRUE(
        Has(reply, "bookCard0=0&bookNum0=18&bookName0=Away1&bookTeam0=AWAYS&bookTime0=05:00"))
        << reply;
    EXPECT_TRUE(
        Has(reply, "bookCard1=1&bookNum1=7&bookName1=Home0&bookTeam1=HOMES&bookTime1=88:00"))
        << reply;
}

TEST(MatchTimeText, MinutesTakeTwoToThreeDigitsAndTheSecondsTwo) {
    // The argument is in seconds: 6015 is 100 * 60 + 15, so 100:15. 59999 is 999:59, the last time
    // that fits three minute digits, and 60000 would need a fourth and gives an empty text.
    const std::pair<int, const char*> cases[] = {
        {0, "00:00"},   {65, "01:05"},     {6015, "100:15"},
        {599, "09:59"}, {59999, "999:59"}, {60000, ""},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_STREQ(GUI_matchTimeText(seconds).c_str(), text) << seconds;
}

TEST(InterfaceSounds, EachNameHasItsSoundInTheFrontEndAndInAMatch) {
    // -1 means that the name has no sound there: "fadein" plays 4 in the front end and nothing in
    // a match, and an unknown name such as "bang" is silent in both.
    const struct {
        const char* name;
        int frontEnd, match;
    } cases[] = {{"back", 6, 0},    {"CANCEL", 6, 0},   {"confirm", 4, 0},   {"type", 1, 0},
                 {"fadein", 4, -1}, {"fadeout", 5, -1}, {"leftright", 2, 1}, {"sideselect", 3, 1},
                 {"updown", 1, 1},  {"whoosh", 7, 0},   {"popup", 4, -1},    {"bang", -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(GUI_interfaceSoundId(c.name, true), c.frontEnd) << c.name;
        EXPECT_EQ(GUI_interfaceSoundId(c.name, false), c.match) << c.name;
    }
}

} // namespace
