// Moving through the story on the generated world: the branch codes, the end of the story, a
// branch to an event the story lacks, the detour's return and the radio look-ahead.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_progress.h"
#include "career/story/tests/story_world.h"
#include "gamedb/query.h"
#include "system/settings_database.h"

namespace story_progress_test {

using story_test::StderrCapture;

// Test events 442 + code branch to 452 on success and 453 on failure; 441 names a missing event.
const char* const kBranchEvents =
    " 441 1 2 0 999 453  0 0 0 0 0 0 13010 0 12800 12801 12802 0 1 0\n"
    " 442 1 2 0 452 453  0 0 0 0 0 0 13010 0 12800 12801 12802 0 1 0\n"
    " 443 1 2 0 452 453  1 0 0 0 0 0 13010 0 12800 12801 12802 0 1 0\n"
    " 444 1 2 0 452 453  2 0 0 0 0 0 13010 0 12800 12801 12802 0 1 0\n"
    " 445 1 2 0 452 453 21 0 0 0 0 0 13010 0 12800 12801 12802 0 1 0\n"
    " 446 1 2 0 452 453 26 0 0 0 0 0 13010 0 12800 12801 12802 0 1 0\n"
    " 447 1 2 0 452 453 35 0 0 0 0 0 13010 0 12800 12801 12802 0 1 0\n"
    " 448 1 2 0 452 453 36 0 0 0 0 0 13010 0 12800 12801 12802 0 1 0\n"
    " 449 1 2 0 452 453 37 0 0 0 0 0 13010 0 12800 12801 12802 0 1 0\n"
    " 451 1 2 0 452 453 50 0 0 0 0 0 13010 0 12800 12801 12802 0 1 0\n"
    " 452 1 2 0 500 500  0 0 0 7 0 0 13010 0 12800 12801 12802 0 1 0\n"
    " 453 1 2 0 500 500  0 0 0 9 0 0 13010 0 12800 12801 12802 0 1 0\n";

constexpr int kUser = 21, kOther = 23;
enum Result { WIN, DRAW, DEFEAT };
// Marks a case whose event must not change; it is negative so that it cannot be confused with an
// event id.
constexpr int kStay = -1;

// Starts each test on a story that holds the branch events above as well as the default ones.
// Tests set the current event and a result directly, then advance and look at where the story
// stands.
class StoryProgress : public story_test::StoryWorld {
  protected:
    void SetUp() override {
        StoryWorld::SetUp();
        // The story has to be written before it is started, so that the added events are there
        // when play begins.
        writeStory(story_test::storySourceWith({{"storyevents", kBranchEvents}}));
        startStory(kUser);
    }
    // The user is at home, so a win is 2-1, a draw 1-1 and a defeat 1-3. It overwrites the clubs
    // and game type of the loaded event; a test that needs those must save them first.
    static void setResult(Result r) {
        StoryGame& g = STORY_game();
        g.homeTeam = kUser;
        g.awayTeam = kOther;
        g.gameType = 2;
        g.finalHomeGoals = r == WIN ? 2 : 1;
        g.finalAwayGoals = r == DEFEAT ? 3 : 1;
    }
    // Takes a new id on every call, so repeated calls for one event add rows and do not replace
    // each other. A failed ASSERT here leaves only this helper, not the test that called it.
    static void storeGame(int event, int gameType, int homeScore, int awayScore) {
        ASSERT_TRUE(STORYDB_insert(STORYDB_STORY, "storydata", "id",
                                   STORYDB_nextId(STORYDB_STORY, "storydata"),
                                   {{"eventid", event},
                                    {"gametype", gameType},
                                    {"hometeamid", kUser},
                                    {"awayteamid", kOther},
                                    {"homescore", homeScore},
                                    {"awayscore", awayScore}}));
    }
};

TEST_F(StoryProgress, EachBranchCodeTakesItsBranch) {
    struct Case {
        int event, league;
        Result result;
        int stored;   // earlier results of the event itself
        int expected; // 452 success, 453 fail, kStay unchanged
    };
    // Event 442 succeeds even after a defeat, since its code ignores the result. Event 445 repeats
    // until it is won: a draw or defeat stays put until the stored attempts run out. Event 449
    // looks at the league alone, so a defeat succeeds in league 13 while a win fails in league 16.
    const Case cases[] = {
        {442, 13, DEFEAT, 0, 452},
        {445, 13, WIN, 0, 452},
        {445, 13, DEFEAT, 0, kStay},
        {445, 13, DRAW, 1, kStay},
        // Lost as often as the user may try: the event has failed, it does not come back again.
        {445, 13, DEFEAT, STORY_WIN_ATTEMPTS, 453},
        {447, 13, WIN, 0, 452},
        {447, 13, DEFEAT, 0, 453},
        {448, 13, DRAW, 0, 453},
        {449, 13, DEFEAT, 0, 452},
        {449, 31, DEFEAT, 0, 452},
        {449, 53, WIN, 0, 452},
        {449, 16, WIN, 0, 453},
        {449, 19, WIN, 0, 453},
        // A league without a season of its own plays France's and takes its branch.
        {449, 7, WIN, 0, 453},
        {446, 13, WIN, 0, 453}, // no league points yet
        {451, 13, WIN, 0, 453}, // a code nobody knows fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("event " + std::to_string(c.event) + " league " + std::to_string(c.league));
        // Removes the rows of the previous case; defeats left in the store would count towards the
        // attempts of event 445.
        STORYDB_delete(STORYDB_STORY, "storydata", DB::FieldGreaterEqual("eventid", 0));
        // Each earlier attempt is stored as a 0-1 home defeat of the same event.
        for (int i = 0; i < c.stored; ++i)
            storeGame(c.event, 2, 0, 1);
        STORY_state().league = c.league;
        STORY_state().currentEvent = c.event;
        setResult(c.result);
        STORY_advanceEvent();
        EXPECT_EQ(STORY_state().currentEvent, c.expected == kStay ? c.event : c.expected);
    }
}

TEST_F(StoryProgress, TieCodesReadTheFirstStoredLegOfTheirGameType) {
    struct Case {
        int event, gameType, home, away, expected;
    };
    // The two codes read one score in opposite ways: 2-1 succeeds for 443 and fails for 444. A 1-1
    // is not enough for 443.
    const Case cases[] = {
        {443, 18, 2, 1, 452}, // first-leg kind: a home win succeeds
        {443, 18, 1, 1, 453},
        {444, 19, 2, 1, 453}, // second-leg kind: a home win fails
        {444, 19, 0, 1, 452},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        STORYDB_delete(STORYDB_STORY, "storydata", DB::FieldGreaterEqual("eventid", 0));
        // The leg is stored under event 170, not under the event being tested, so it can only be
        // found by its game type. No result is set for the current match because these codes do
        // not read it.
        storeGame(170, c.gameType, c.home, c.away);
        STORY_state().currentEvent = c.event;
        STORY_advanceEvent();
        EXPECT_EQ(STORY_state().currentEvent, c.expected);
    }
}

TEST_F(StoryProgress, ABranchToAMissingEventIsRefusedAloud) {
    // Event 441 has code 0 and would take its success branch, 999, whatever the result. As that
    // event does not exist, the story must stay where it is.
    STORY_state().currentEvent = 441;
    setResult(WIN);
    StderrCapture err;
    STORY_advanceEvent();
    EXPECT_EQ(STORY_state().currentEvent, 441);
    EXPECT_NE(err.text().find("event 999"), std::string::npos) << err.text();
}

TEST_F(StoryProgress, TheLastEventIsFinal) {
    STORY_state().currentEvent = 500;
    STORY_loadEvent();
    setResult(WIN);
    // A leftover value is planted so that the 0 below proves the look-ahead clears the radio when
    // no event follows.
    STORY_game().radioEvent = 5;
    STORY_prepareNextRadioEvent();
    EXPECT_EQ(STORY_game().radioEvent, 0);
    STORY_advanceToNextState();
    EXPECT_EQ(STORY_state().currentEvent, 500);
}

TEST_F(StoryProgress, TheRadioLooksAheadWithoutMoving) {
    // A defeat sends 447 to 453, whose radio is 9, while the success branch 452 has 7. The number
    // therefore shows which branch was looked at.
    STORY_state().currentEvent = 447;
    setResult(DEFEAT);
    STORY_prepareNextRadioEvent();
    EXPECT_EQ(STORY_state().currentEvent, 447);
    EXPECT_EQ(STORY_game().radioEvent, 9) << "the fail branch's radio";
}

TEST_F(StoryProgress, ADetourReturnsWithoutReadingItsBranch) {
    STORY_state().currentEvent = 447;
    // The detour remembers 447 and plays 442. Read as a normal event, 442 would lead on to 452, so
    // landing on 447 shows that its branch was skipped. A previousEvent of -1 then means no detour
    // is pending.
    STORY_replayEvent(442);
    setResult(DEFEAT);
    STORY_advanceToNextState();
    EXPECT_EQ(STORY_state().currentEvent, 447);
    EXPECT_FALSE(STORY_state().movedOn);
    EXPECT_EQ(STORY_state().previousEvent, -1);
    EXPECT_EQ(STORY_game().gameType, 2) << "the saved event is loaded again";
}

TEST_F(StoryProgress, AFiredEventContinuesAtItsSuccessBranch) {
    // Event 130 fires below 2 league points; its success branch is 140.
    STORY_state().currentEvent = 130;
    STORY_loadEvent();
    // The lost game leaves the user below the 2 points the event demands, so its fire condition
    // holds when the story advances.
    storeGame(130, 14, 0, 1);
    setResult(DEFEAT);
    STORY_advanceEvent();
    EXPECT_EQ(STORY_state().currentEvent, 140);
}

TEST_F(StoryProgress, SkippingPlaysEveryEarlierDecadeAsAWin) {
    STORY_skipToEvent(70);
    EXPECT_EQ(STORY_state().currentEvent, 70);
    int wins = 0, rows = 0;
    STORYDB_forEach(STORYDB_STORY, "storydata", nullptr, [&](const DB::Row& row) {
        ++rows;
        // The user may be either side of a stored game, so the side is looked up before the goals
        // are read. Skipped games are recognised as wins by the user's 2 goals.
        const bool home = row.getInt("hometeamid") == kUser;
        wins += row.getInt(home ? "homescore" : "awayscore") == 2 ? 1 : 0;
        EXPECT_GE(row.getInt("cumulativebonus"), 1000);
    });
    EXPECT_EQ(rows, 4) << "events 10, 20, 40 and 50; the transfer markets store no result";
    EXPECT_EQ(wins, rows);
    EXPECT_EQ(STORY_game().gameType, 5) << "the reached event is loaded";
    // A target in the current decade plays nothing.
    STORY_skipToEvent(75);
    EXPECT_EQ(STORY_state().currentEvent, 70);
}

// What the passing of days was asked to do.
struct DaysPassed {
    std::vector<std::pair<int, int>> recovered; // {days, team}
    std::vector<int> countedDown;
};
// The hooks below capture nothing and report through this global. It outlives a test, so it has to
// be reset before use.
DaysPassed gDays;

TEST_F(StoryProgress, DaysBetweenGamesPassForTheLastGamesClubs) {
    gDays = DaysPassed();
    StoryTimeHooks hooks;
    hooks.recoverTeamFatigue = [](int days, int team) { gDays.recovered.push_back({days, team}); };
    hooks.countDownInjuries = [](int days) { gDays.countedDown.push_back(days); };
    STORY_setTimeHooks(hooks);
    // setResult puts its own two clubs into the game, so those of event 10 are kept and restored;
    // they are the ones whose fatigue must recover.
    const int home = STORY_game().homeTeam, away = STORY_game().awayTeam;
    setResult(WIN);
    STORY_game().homeTeam = home;
    STORY_game().awayTeam = away;
    // Set to 1 beforehand so that the 0 checked below shows the advance resetting it.
    SettingsDatabase::Instance().SetInt("SITUATION/DEBUG", 1);
    STORY_advanceToNextState(); // 10 on 7 August to 20 on 12 August
    // The hooks stay registered until replaced, so empty ones are put back before a later test
    // advances the story.
    STORY_setTimeHooks(StoryTimeHooks());
    EXPECT_EQ(STORY_state().currentEvent, 20);
    // From 7 to 12 August is 5 days. Fatigue is passed on once per club, home side first, while
    // injuries are counted down in a single call.
    const std::vector<std::pair<int, int>> recovered = {{5, home}, {5, away}};
    EXPECT_EQ(gDays.recovered, recovered);
    EXPECT_EQ(gDays.countedDown, std::vector<int>{5});
    EXPECT_EQ(SettingsDatabase::Instance().GetIntDefault("SITUATION/DEBUG", -1), 0);
    EXPECT_EQ(STORY_game().finalHomeGoals, 0) << "the story match is cleared";
}

} // namespace story_progress_test
