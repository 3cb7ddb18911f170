// The match counters the story's objectives read.
#include <gtest/gtest.h>

#include "career/career_state.h"
#include "career/story_counters.h"
#include "gamedb/team_sheet.h"
#include "match/match_stats.h"
#include "system/settings_database.h"

namespace {

// Both sheets are filled with the same pattern before each test, so a player's id gives his side
// and slot. Goals and bookings are then recorded through the match statistics, and the story
// counters are asked for totals.
class StoryCounters : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        TEAMSHEET_resetForTests();
        STORY_resetState();
        // Home players 11-28 in slots 0-17, away players 31-48.
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < TEAMSHEET_SLOTS; ++i) {
                TeamSheetPlayer& p = TEAMSHEET_get()->teams[side].players[i];
                // Home slot 4 is player 15 and away slot 9 is 31 + 9 = 40; the tests rely on this
                // sum.
                p.playerId = 11 + 20 * side + i;
                p.position = i < 11 ? i : 32;
                // 33 means no position taken during the match, so the squad position on the line
                // above counts.
                p.inMatchPosition = 33;
                p.stats.starter = i < 11;
                p.stats.minutesPlayed = i < 11 ? 90 : 0;
            }
        AI::STATS_reset();
    }
    void TearDown() override {
        AI::STATS_reset();
        TEAMSHEET_resetForTests();
    }
};

TEST_F(StoryCounters, GoalsCountByMinuteSideAndScorer) {
    AI::STATS_recordGoal(0, 19, false, false, 10); // 10:00 exactly
    AI::STATS_recordGoal(0, 19, false, false, 46);
    // Player 25 sits in home slot 14, on the bench. His coming on for 20 makes the goal in minute
    // 70 a substitute's goal.
    AI::STATS_logSubstitution(0, 20, 25);
    AI::STATS_recordGoal(0, 25, false, false, 70);
    AI::STATS_recordGoal(1, 35, false, false, 46);
    struct Case {
        int minute, side, until, after;
    };
    // The given minute belongs to the first count: a goal in minute 10 is counted until 10 but not
    // until 9. The two counts add up to the side's total, 3 at home and 1 away.
    for (Case c : {Case{10, 0, 1, 2}, Case{9, 0, 0, 3}, Case{46, 0, 2, 1}, Case{45, 1, 0, 1},
                   Case{90, 1, 1, 0}}) {
        EXPECT_EQ(STORY_countGoalsUntilMinute(c.minute, c.side), c.until) << c.minute;
        EXPECT_EQ(STORY_countGoalsAfterMinute(c.minute, c.side), c.after) << c.minute;
    }
    EXPECT_EQ(STORY_countSubstituteGoals(0), 1);
    EXPECT_EQ(STORY_countSubstituteGoals(1), 0);
    EXPECT_EQ(STORY_countGoalsByPlayer(19), 2);
    // The second argument is a minimum. Only 19 has two goals, while 19 and 25 both have at least
    // one.
    EXPECT_EQ(STORY_countPlayersWithGoals(0, 2), 1);
    EXPECT_EQ(STORY_countPlayersWithGoals(0, 1), 2);
    // Times are in seconds, so minute 10 is 600. Zero stands for a side without a goal.
    EXPECT_EQ(STORY_getFirstGoalTime(0), 600);
    EXPECT_GT(STORY_getFirstGoalTime(1), 2700) << "a goal in the 46th minute";
    AI::STATS_reset();
    EXPECT_EQ(STORY_getFirstGoalTime(1), 0);
}

TEST_F(StoryCounters, PlayersAreFoundOnEitherSheet) {
    struct Case {
        int player, position, side, slot, minutes;
    };
    // 99 is on neither sheet; 46 is an away substitute who did not come on.
    for (Case c : {Case{15, 4, 0, 4, 90}, Case{40, 9, 1, 9, 90}, Case{46, 32, 1, 15, 0},
                   Case{99, 33, 0, 1, 0}}) {
        // A player on neither sheet gets side 0 and slot 1, which are also real places. Position
        // 33 is what sets him apart, as nobody in this fixture has it as squad position.
        EXPECT_EQ(STORY_getPlayerPosition(c.player), c.position) << c.player;
        EXPECT_EQ(STORY_getPlayerSide(c.player), c.side) << c.player;
        EXPECT_EQ(STORY_getPlayerSlot(c.player), c.slot) << c.player;
        EXPECT_EQ(STORY_getPlayerMinutes(c.player), c.minutes) << c.player;
    }
    EXPECT_EQ(STORY_getPlayerRating(99), 0);
    EXPECT_EQ(STORY_getPlayerRating(15), 10) << "no form keys: band 10";
    // A match left before full time credits its starters with one minute.
    STORY_game().matchUnfinished = 1;
    // The 90 minutes on the sheet are reported as 1 while the match is unfinished, but a
    // substitute with no minutes stays at 0.
    EXPECT_EQ(STORY_getPlayerMinutes(15), 1);
    EXPECT_EQ(STORY_getPlayerMinutes(46), 0);
}

TEST_F(StoryCounters, TheLowestRatingIncludesThoseWhoDidNotPlay) {
    // The form keys are the band thresholds: 50 for the first, then 90 to 230 in steps of 20. The
    // bench's 45 points stay under the first.
    SettingsDatabase::Instance().SetInt("PLAYER/PLAYER_FORM_1", 50);
    for (int i = 2; i <= 9; ++i)
        SettingsDatabase::Instance().SetInt(("PLAYER/PLAYER_FORM_" + std::to_string(i)).c_str(),
                                            50 + 20 * i);
    // Every starter scores twice: all of them rate above band 1; the unused bench (30 + 15
    // points) is band 1.
    for (int i = 1; i < 11; ++i)
        TEAMSHEET_get()->teams[0].players[i].stats.goals = 2;
    EXPECT_EQ(STORY_getLowestRating(0), 1);
}

TEST_F(StoryCounters, BookingsCountByColour) {
    AI::STATS_recordBooking(1, 33, false, 20, false);
    AI::STATS_recordBooking(1, 33, true, 60, true);
    AI::STATS_recordBooking(0, 12, false, 70, false);
    // Colour 0 counts bookings recorded with a false third argument, colour 1 those with true. The
    // booking in minute 60 therefore does not raise the first count to 2.
    EXPECT_EQ(STORY_countBookings(33, 0), 1);
    EXPECT_EQ(STORY_countBookings(33, 1), 1);
    EXPECT_EQ(STORY_countBookings(12, 1), 0);
}

TEST_F(StoryCounters, TheSituationPresetCountsForTheUsersSide) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.SetInt("SITUATION/HOME_SCORE", 2);
    s.SetInt("SITUATION/AWAY_SCORE", 1);
    s.SetInt("SITUATION/NUM_CARDS", 3);
    // Here colour 1 is yellow and 2 is red, unlike the 0 and 1 of STORY_countBookings. Cards 0 and
    // 1 belong to the away side, the user's; card 2 is the opponent's and must be left out.
    s.SetInt("SITUATION/CARD0_TEAM", 1);
    s.SetInt("SITUATION/CARD0_COLOR", 1);
    s.SetInt("SITUATION/CARD1_TEAM", 1);
    s.SetInt("SITUATION/CARD1_COLOR", 2);
    s.SetInt("SITUATION/CARD2_TEAM", 0);
    s.SetInt("SITUATION/CARD2_COLOR", 1);
    STORY_state().userTeam = 8;
    STORY_game().homeTeam = 3; // the user plays away
    struct Case {
        int debug, user, opponent, yellow, red;
    };
    // Playing away, the user gets the away score of 1 and the opponent 2. With DEBUG set the
    // preset is ignored and everything stays zero.
    for (Case c : {Case{0, 1, 2, 1, 1}, Case{1, 0, 0, 0, 0}}) {
        s.SetInt("SITUATION/DEBUG", c.debug);
        int user = 0, opponent = 0, yellow = 0, red = 0;
        STORY_readSituationPreset(&user, &opponent, &yellow, &red);
        EXPECT_EQ(user, c.user) << c.debug;
        EXPECT_EQ(opponent, c.opponent) << c.debug;
        EXPECT_EQ(yellow, c.yellow) << c.debug;
        EXPECT_EQ(red, c.red) << c.debug;
    }
}

} // namespace
