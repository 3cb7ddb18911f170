// The story event engine on the generated world: a new story, its objectives and players, the
// fired test, the story points, the tie-result branch and the objective test.
#include <gtest/gtest.h>

#include <string>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/tests/story_world.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "match/match_state.h"
#include "match/match_stats.h"

namespace {

using story_test::StderrCapture;

// Gives the tests short ways to put a played game on record, read a kept player and switch events.
// The order of storeGame calls matters, since several rules look only at the last game stored.
class StoryEngine : public story_test::StoryWorld {
  protected:
    // A played story game as the post-match step stores it.
    static void storeGame(int event, int gameType, int home, int away, int homeScore, int awayScore,
                          int chapterPoints = 0, int leaguePoints = 0) {
        ASSERT_TRUE(STORYDB_insert(STORYDB_STORY, "storydata", "id",
                                   STORYDB_nextId(STORYDB_STORY, "storydata"),
                                   {{"eventid", event},
                                    {"gametype", gameType},
                                    {"hometeamid", home},
                                    {"awayteamid", away},
                                    {"homescore", homeScore},
                                    {"awayscore", awayScore},
                                    {"chapterpoints", chapterPoints},
                                    {"leaguepoints", leaguePoints}}));
    }
    // The player kept for an interference row (0: none chosen).
    static int keptPlayer(int interference) {
        return STORYDB_readInt(STORYDB_STORY, "playerinterference", "interferenceid", interference,
                               "playerid");
    }
    // Loads the event, which refills STORY_game(). Tests that fill the game by hand set
    // currentEvent directly instead, so that their values are kept.
    static void setEvent(int event) {
        STORY_state().currentEvent = event;
        STORY_loadEvent();
    }
};

TEST_F(StoryEngine, ANewStoryStartsAtEventTenWithItsObjectives) {
    startStory(21);
    EXPECT_EQ(STORY_state().currentEvent, 10);
    const StoryGame& g = STORY_game();
    EXPECT_EQ(g.gameType, 29);
    EXPECT_EQ(g.homeTeam, 21);
    EXPECT_EQ(g.awayTeam, 23) << "slot 2";
    ASSERT_EQ(g.objectiveCount, 3);
    EXPECT_EQ(g.objectives[0].objectiveId, 2);
    EXPECT_EQ(g.objectives[2].bonusObjectiveId, 1);
    StoryOpenObjective open[10];
    // Three objectives are loaded, but the one at index 2 carries a bonus id, so only the first
    // two are listed.
    ASSERT_EQ(STORY_getOpenObjectives(open, 10), 2) << "a bonus objective is never open";
    EXPECT_EQ(open[0].objectiveId, 2);
    EXPECT_EQ(open[1].objectiveId, 22);
    EXPECT_EQ(STORY_getCurrentChapter(), 1);
    EXPECT_FALSE(STORY_isCurrentTransferMarketEvent());
    EXPECT_TRUE(STORY_isTransferMarketEvent(30));
    EXPECT_EQ(std::string(STORY_getGameTypeText().c_str()), "Pre-season friendly");
}

TEST_F(StoryEngine, AnObjectivesPlayerIsChosenOnceAndKeptUnlessOnADetour) {
    startStory(21);
    setEvent(270);
    ASSERT_EQ(STORY_game().objectiveCount, 2);
    const int chosen = STORY_game().objectives[0].playerId;
    ASSERT_NE(chosen, 0);
    // The choice made while loading must also be written to the event's interference row, 2701,
    // since later loads read it from there.
    EXPECT_EQ(keptPlayer(2701), chosen);
    // A stored choice names the player directly: no selection runs.
    STORYDB_update(STORYDB_STORY, "playerinterference", DB::FieldEquals("interferenceid", 2701),
                   {{"playerid", 999}});
    // 999 is planted in the row so that a fresh selection would show: only a load that takes the
    // stored id can return it.
    setEvent(270);
    EXPECT_EQ(STORY_game().objectives[0].playerId, 999);
    // A first detour keeps its choice; a load while on the detour chooses without keeping.
    STORY_state().currentEvent = 20;
    // Going from event 20 to 440 is the detour: it records 20 as the previous event and sets
    // movedOn, both checked at the end.
    STORY_replayEvent(440);
    const int detour = STORY_game().objectives[0].playerId;
    EXPECT_NE(detour, 0);
    EXPECT_EQ(keptPlayer(4401), detour);
    STORYDB_update(STORYDB_STORY, "playerinterference", DB::FieldEquals("interferenceid", 4401),
                   {{"playerid", 0}});
    // The row was reset to 0, so this load has to choose again. It finds the same player, but with
    // movedOn set the row must stay 0.
    STORY_loadEventObjectives();
    EXPECT_EQ(STORY_game().objectives[0].playerId, detour);
    EXPECT_EQ(keptPlayer(4401), 0);
    EXPECT_EQ(STORY_state().previousEvent, 20);
    EXPECT_TRUE(STORY_state().movedOn);
}

TEST_F(StoryEngine, AnEventWithMoreObjectivesThanTheTableHoldsKeepsTenAndSaysSo) {
    std::string rows;
    // Twelve rows for event 15, two more than fit. The ids cycle through 2, 3, 4 and 5.
    for (int k = 0; k < 12; ++k)
        rows += "15 " + std::to_string(2 + k % 4) + " 0 0\n";
    writeStory(story_test::storySourceWith(
        {{"ownerobjectives", rows.c_str()},
         {"storyevents", "15 1 2 0 20 20 0 0 0 0 0 0 0 0 0 0 0 0 1 0\n"}}));
    startStory(21);
    // The capture has to exist before setEvent, because the message is printed while the event
    // loads.
    StderrCapture said;
    setEvent(15);
    EXPECT_EQ(STORY_game().objectiveCount, STORY_OBJECTIVE_ROWS);
    EXPECT_NE(said.text().find("event 15 has more than 10 objectives"), std::string::npos)
        << said.text();
}

TEST_F(StoryEngine, TheTieResultBranchSendsADrawToTheFailBranchOfAFirstLeg) {
    // For kind 0 only a home lead goes to 190, and a draw or home defeat goes to 230. Kind 1 swaps
    // the two targets, so the same 1-1 goes to 190. Kind 2 leaves the event at 180.
    struct Case {
        int home, away, secondLeg, expected;
    } cases[] = {
        {2, 1, 0, 190}, {1, 1, 0, 230}, {0, 1, 0, 230}, // first-leg kind
        {2, 1, 1, 230}, {1, 1, 1, 190}, {0, 1, 1, 190}, // second-leg kind
        {2, 1, 2, 180},                                 // any other kind: unchanged
    };
    startStory(21);
    for (const Case& c : cases) {
        // The filter id >= 0 empties the table, so each case is judged on its own game and not on
        // one left by the case before.
        STORYDB_delete(STORYDB_STORY, "storydata", DB::FieldGreaterEqual("id", 0));
        storeGame(180, 19, 4, 21, c.home, c.away);
        // Set again for each case, because the branch before it has usually moved the current
        // event.
        STORY_state().currentEvent = 180; // success 190, fail 230
        STORY_branchOnGameResult(19, c.secondLeg);
        EXPECT_EQ(STORY_state().currentEvent, c.expected)
            << c.home << "-" << c.away << " kind " << c.secondLeg;
    }
}

TEST_F(StoryEngine, TheFiredTestLooksOnlyAtTheLastGameAndRefusesUnknownConditions) {
    // Two added events differ in the fourth column, the fired condition: 44 for event 16, which
    // the engine does not know, and 1 for event 17.
    writeStory(story_test::storySourceWith(
        {{"storyevents", "16 1 2 44 20 20 0 0 0 0 0 0 0 0 0 0 0 0 1 0\n"
                         "17 1 2 1 20 20 0 0 0 0 0 0 0 0 0 0 0 0 1 0\n"}}));
    startStory(21);
    EXPECT_FALSE(STORY_isEventFired(17)) << "not played";
    // Event 17 fires on a defeat (condition 1); a draw keeps the job.
    STORY_state().currentEvent = 17;
    StoryGame& g = STORY_game();
    // The user's club 21 plays away, so a higher home score is its defeat. The fields are set by
    // hand, and loading the event here would overwrite them.
    g.homeTeam = 23, g.awayTeam = 21, g.gameType = 3;
    g.finalHomeGoals = 1, g.finalAwayGoals = 1;
    storeGame(17, 2, 23, 21, 1, 1);
    EXPECT_FALSE(STORY_isEventFired(17));
    // Only the goals in STORY_game() change, while the stored row still says 1-1. The verdict
    // flips, so the score is taken from the game and the row only shows which event was played
    // last.
    g.finalHomeGoals = 2;
    EXPECT_TRUE(STORY_isEventFired(17));
    EXPECT_TRUE(STORY_canCurrentEventFire());
    // movedOn alone blocks the firing here, as nothing else has changed since the check that
    // passed. It is lowered again so that the next check fails only because of the newer game.
    STORY_state().movedOn = true;
    EXPECT_FALSE(STORY_isEventFired(17)) << "a detour fires nobody";
    STORY_state().movedOn = false;
    storeGame(50, 4, 21, 24, 3, 0);
    EXPECT_FALSE(STORY_isEventFired(17)) << "no longer the last game played";
    // A condition the story does not know: not fired, and said.
    storeGame(16, 2, 21, 22, 0, 5);
    // Event 16 has just become the last game stored; otherwise the test would end at that rule and
    // never reach the condition.
    StderrCapture said;
    EXPECT_FALSE(STORY_isEventFired(16));
    EXPECT_NE(said.text().find("event 16 has fired condition 44"), std::string::npos)
        << said.text();
}

TEST_F(StoryEngine, StoryPointsComeFromTheLastGamesOfTheirKinds) {
    startStory(21);
    // Starting at -1 shows that the call writes both values, even when no game is on record and
    // the result is 0.
    int chapter = -1, league = -1;
    STORY_getStoryPoints(&chapter, &league);
    EXPECT_EQ(chapter, 0);
    EXPECT_EQ(league, 0);
    EXPECT_FALSE(STORY_isEventFired(10));
    // Only a game of type 29: its points count (event 20 is in chapter 1, as event 10).
    storeGame(20, 29, 21, 22, 2, 0, 4, 0);
    STORY_getStoryPoints(&chapter, &league);
    EXPECT_EQ(chapter, 4);
    // League points only once a chapter game is on record; the last group game's.
    storeGame(110, 12, 21, 1, 1, 0, 0, 3);
    storeGame(120, 13, 2, 21, 0, 0, 0, 4);
    STORY_getStoryPoints(&chapter, &league);
    // The last group game's 4 replaces the 3 stored for event 110; a sum would give 7.
    EXPECT_EQ(league, 4);
    // A chapter game of another chapter gives no chapter points.
    storeGame(70, 5, 21, 23, 1, 0, 6, 0);
    // The current event is still 10, in chapter 1, while the newest chapter game is event 70, so
    // its 6 points do not count.
    STORY_getStoryPoints(&chapter, &league);
    EXPECT_EQ(chapter, 0);
    // From here the same stored games are judged from another event; the game itself is not
    // reloaded.
    STORY_state().currentEvent = 80;
    struct Case {
        int condition;
        bool met;
    } cases[] = {{3, true},   {8, true},   {9, false},  {23, true}, {26, true},
                 {27, false}, {28, false}, {15, false}, {-1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(STORY_isPointsConditionMet(c.condition), c.met) << c.condition;
}

TEST_F(StoryEngine, ObjectivesAreJudgedOnTheRunningMatch) {
    startStory(21);
    StoryGame& g = STORY_game();
    // The user is put on the away side and the goals differ, 1 against 3, so reading the wrong
    // side can show up in the verdicts.
    g.gameType = 3, g.homeTeam = 23, g.awayTeam = 21; // the user plays away
    AI::MATCH_state().goals[0] = 1;
    AI::MATCH_state().goals[1] = 3;
    struct Case {
        int kind;
        bool met;
    } cases[] = {{1, false}, {2, true},  {3, true},   {4, false},  {7, true},
                 {10, true}, {12, true}, {13, false}, {19, false}, {20, true},
                 {57, true}, {62, true}, {43, true},  {501, true}};
    for (const Case& c : cases)
        EXPECT_EQ(STORY_isObjectiveMet(c.kind, 0), c.met) << c.kind;
    // The goals belong to the match state, not to this fixture, and would still be 1 and 3 for
    // whatever reads them next.
    AI::MATCH_state().goals[0] = AI::MATCH_state().goals[1] = 0;
}

TEST_F(StoryEngine, KindFiftyTwoIsNeverMetInAMatchAndUnknownKindsNever) {
    startStory(21);
    STORY_state().currentEvent = 30;
    STORYDB_insert(STORYDB_STORY, "storydata", "id", 0,
                   {{"eventid", 20}, {"gametype", 2}, {"chapterpoints", 3}});
    // The next verdict holds only in front-end mode, so the test stops here if it starts in
    // another one.
    ASSERT_EQ(GAMEDB_getMode(), GAMEDB_MODE_FRONT_END);
    EXPECT_TRUE(STORY_isObjectiveMet(52, 0)) << "three chapter points in the front end";
    GAMEDB_enterMatchMode();
    EXPECT_FALSE(STORY_isObjectiveMet(52, 0));
    // Back to front-end mode before the remaining checks, so that neither they nor the teardown
    // run in match mode.
    GAMEDB_enterFrontEndMode();
    StderrCapture said;
    EXPECT_FALSE(STORY_isObjectiveMet(77, 0));
    EXPECT_FALSE(STORY_isObjectiveMet(77, 0));
    const std::string text = said.text();
    EXPECT_NE(text.find("objective kind 77 of event 30 is not known"), std::string::npos) << text;
    // Searches again from one character past the first hit. Finding nothing proves that the two
    // calls above printed a single message.
    EXPECT_EQ(text.find("kind 77", text.find("kind 77") + 1), std::string::npos) << "said once";
}

TEST_F(StoryEngine, TheSeasonIsWonByObjectiveFiftyThree) {
    startStory(21);
    EXPECT_FALSE(STORY_isSeasonWon());
    // A failed attempt at objective 53 is on record but must not count. The success added below
    // wins the season although this row remains, and its event, 500, need not be the current one.
    STORYDB_insert(STORYDB_STORY, "storydataobjectives", "id", 0,
                   {{"eventid", 500}, {"objectiveid", 53}, {"successfail", 0}});
    EXPECT_FALSE(STORY_isSeasonWon());
    STORYDB_insert(STORYDB_STORY, "storydataobjectives", "id", 1,
                   {{"eventid", 500}, {"objectiveid", 53}, {"successfail", 1}});
    EXPECT_TRUE(STORY_isSeasonWon());
}

TEST_F(StoryEngine, NewInjuriesCompareTheLastTwoSquadSnapshots) {
    startStory(21);
    struct Row {
        int event, player, days;
    };
    int id = 0;
    // Rows with the same event form one snapshot, here 10 and then 20. Player 1 goes from 0 to 3
    // days and is new; player 2 goes from 5 to 4 and is not. Player 3 has no earlier row and
    // counts as having been fit.
    for (Row r : {Row{10, 1, 0}, Row{10, 2, 5}, Row{20, 1, 3}, Row{20, 2, 4}, Row{20, 3, 7}})
        STORYDB_insert(STORYDB_STORY, "userplayerstats", "id", id++,
                       {{"eventid", r.event}, {"playerid", r.player}, {"injurydaysout", r.days}});
    EXPECT_EQ(STORY_getNewInjuryCount(), 2) << "players 1 and 3; 2 was already out";
}

} // namespace
