// A story match that starts part-way: the situation settings, the scripted injuries split by
// the starting minute, and the players of the goals and cards already given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/situation_events.h"
#include "career/story/story_engine.h"
#include "career/story/story_situation.h"
#include "career/story/tests/story_world.h"
#include "gamedb/team_sheet.h"
#include "system/settings_database.h"

namespace {

// These tests move the story engine to an event, let it write the event's situation into the
// SITUATION keys of the settings database, and read the keys back. A test starts a story first,
// then either applies the first event at once or jumps to another with enter(). The last test
// leaves the keys' writer aside: it fills the team sheet by hand and calls the player assignment
// directly, with one list of taken players and two event lists carried from call to call.
class StorySituation : public story_test::StoryWorld {
  protected:
    // The fallback of -1 tells a key that was never written from one written as 0.
    static int key(const std::string& name) {
        return SettingsDatabase::Instance().GetIntDefault(("SITUATION/" + name).c_str(), -1);
    }
    // The event number has to be in the story state before STORY_loadEvent, which takes no
    // argument; the situation is then applied from the loaded event.
    static void enter(int event) {
        STORY_state().currentEvent = event;
        STORY_loadEvent();
        STORY_applyEventSituation();
    }
};

TEST_F(StorySituation, AnEventWithoutASituationIsANormalMatch) {
    startStory(21);
    // A score left over from another match. Without it, the 0 expected below would not show that
    // the old value is overwritten.
    SettingsDatabase::Instance().SetInt("SITUATION/HOME_SCORE", 4);
    enter(20);
    EXPECT_EQ(key("SITUATION_MODE"), 0);
    EXPECT_EQ(key("HOME_SCORE"), 0) << "the keys are written from the empty row";
    EXPECT_EQ(key("CARD4_SKILL"), 0);
    EXPECT_EQ(key("NUM_INJURIES"), 0);
    EXPECT_EQ(key("NUM_FUTURE_INJURIES"), 0);
}

TEST_F(StorySituation, TheFirstEventStartsFromItsSituation) {
    startStory(21);
    // No enter() is needed, since startStory leaves the story at its first event.
    STORY_applyEventSituation();
    EXPECT_EQ(key("SITUATION_MODE"), 1);
    EXPECT_EQ(key("STARTING_HALF"), 1);
    EXPECT_EQ(key("HOME_SCORE"), 1);
    EXPECT_EQ(key("AWAY_SCORE"), 0);
    // Twenty minutes left in half 1 put the start at minute 70, so the goal at 25 and the card at
    // 33 are already past.
    EXPECT_EQ(key("TIME_REMAINING_IN_HALF"), 20);
    EXPECT_EQ(key("GOAL0_TIME"), 25) << "1500 seconds: the match clock's minute 25";
    EXPECT_EQ(key("CARD0_TIME"), 33);
    EXPECT_EQ(key("NUM_CARDS"), 1);
    EXPECT_EQ(key("CARD0_COLOR"), 1);
    EXPECT_EQ(key("CARD0_TEAM"), 1);
}

// The start minute is the end of the period less the minutes left: 105 - 5 = 100 for (2, 5) and 90
// - 20 = 70 for (1, 20). An injury at exactly the start minute counts as already suffered, a later
// one as still to come.
TEST_F(StorySituation, InExtraTimeWithFiveMinutesLeftMinuteHundredOneIsStillToCome) {
    EXPECT_EQ(STORY_situationStartMinute(2, 5), 100);
    EXPECT_EQ(STORY_situationStartMinute(0, 45), 0);
    EXPECT_EQ(STORY_situationStartMinute(1, 20), 70);
    EXPECT_EQ(STORY_situationStartMinute(3, 0), 120);
    startStory(21);
    enter(250); // extra time, five minutes left; injuries at minutes 100 and 101
    EXPECT_EQ(key("STARTING_HALF"), 2);
    EXPECT_EQ(key("NUM_INJURIES"), 1);
    // Injury times are written in seconds, unlike the goal and card times above, which are in
    // minutes.
    EXPECT_EQ(key("INJURY0_TIME"), 100 * 60);
    EXPECT_EQ(key("INJURY0_POSITION"), 2);
    EXPECT_EQ(key("NUM_FUTURE_INJURIES"), 1);
    EXPECT_EQ(key("FUTURE_INJURY0_TIME"), 101 * 60);
    EXPECT_EQ(key("FUTURE_INJURY0_TEAM"), 1);
    EXPECT_EQ(key("FUTURE_INJURY0_DURATION"), 7);
}

TEST_F(StorySituation, InjuriesAreNumberedByKindWhateverTheirOrder) {
    writeStory(story_test::storySourceWith(
        {{"storyevents", "15 1 2 0 20 20 0 3 9 0 0 0 0 0 0 0 0 0 1 0\n"},
         {"injury", "9 1 0 0 110 1 3\n9 0 1 2 60 2 4\n9 1 2 1 95 3 5\n"}}));
    startStory(21);
    enter(15);
    EXPECT_EQ(key("NUM_INJURIES"), 2);
    EXPECT_EQ(key("NUM_FUTURE_INJURIES"), 1);
    // The first row, at minute 110, becomes future injury 0 and uses up no number of the past
    // ones. With one count for both kinds, minutes 60 and 95 would land in INJURY1 and INJURY2.
    EXPECT_EQ(key("INJURY0_TIME"), 60 * 60);
    EXPECT_EQ(key("INJURY1_TIME"), 95 * 60);
    EXPECT_EQ(key("INJURY1_SEVERITY"), 3);
    EXPECT_EQ(key("FUTURE_INJURY0_TIME"), 110 * 60);
    EXPECT_EQ(key("FUTURE_INJURY0_SKILL"), 0);
}

TEST_F(StorySituation, GoalsAndCardsGoToThePlayersOfTheirLineAndRank) {
    startStory(21);
    // Home: forwards of ability 80 and 70, a midfielder of 60; away: a defender of 50.
    struct Slot {
        int side, player, preferred, overall;
    } slots[] = {{0, 11, 27, 70}, {0, 12, 28, 80}, {0, 13, 15, 60}, {1, 21, 5, 50}};
    // The next free sheet row of either side, so both teams fill from row 0.
    int index[2] = {0, 0};
    for (const Slot& s : slots) {
        TeamSheetPlayer& p = TEAMSHEET_get()->teams[s.side].players[index[s.side]++];
        p.playerId = s.player;
        p.position = p.preferredPosition = s.preferred;
        p.inMatchPosition = 33;
        p.attributes[0] = uint8_t(s.overall);
    }
    std::vector<int> taken;
    std::vector<SituationEvent> home, away;
    // Situation 3: goal 0 by the home side's best forward at 35', goal 1 by the away side's
    // second midfielder (none: the first untaken player on the pitch), card 1 away.
    EXPECT_EQ(
        STORY_assignSituationPlayers(3, SITUATION_EVENT_GOAL, "goal", 0, &taken, &home, &away), 12);
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("SITUATION/GOAL0_PLAYERDBID"), 12);
    ASSERT_EQ(home.size(), 1u);
    EXPECT_EQ(home[0].minute, 35);
    EXPECT_EQ(home[0].kind, SITUATION_EVENT_GOAL);
    // The same goal is asked for again: 12 is on the taken list now, so the choice falls to the
    // other forward, 11, with ability 70.
    EXPECT_EQ(
        STORY_assignSituationPlayers(3, SITUATION_EVENT_GOAL, "goal", 0, &taken, &home, &away), 11)
        << "a taken player is not chosen again";
    EXPECT_EQ(
        STORY_assignSituationPlayers(3, SITUATION_EVENT_YELLOW, "card", 1, &taken, &home, &away),
        21);
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("SITUATION/CARD1_PLAYERDBID"), 21);
    ASSERT_EQ(away.size(), 1u);
    EXPECT_EQ(away[0].minute, 50);
    // The list of taken players is full at 21: the next choice is written and listed, not kept.
    taken.assign(STORY_SITUATION_TAKEN_MAX, 999);
    EXPECT_EQ(
        STORY_assignSituationPlayers(3, SITUATION_EVENT_GOAL, "goal", 0, &taken, &home, &away), 12);
    EXPECT_EQ(taken.size(), size_t(STORY_SITUATION_TAKEN_MAX));
    // Goals by 12, 11 and 12 again; the away card went to the other list.
    EXPECT_EQ(home.size(), 3u);
}

} // namespace
