// A story match's entry and its stored result on the generated world; the scripted injury, the
// squad snapshots and the rewind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_news.h"
#include "career/story/story_players.h"
#include "career/story/story_records.h"
#include "career/story/story_result.h"
#include "career/story/tests/story_world.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"
#include "system/settings_database.h"

namespace story_result_test {

constexpr int kUser = 21;

// Starts every test on a fresh story for club 21. Helpers load an event, put a score on the team
// sheet or store a finished game, and read back what the story wrote to its own and the game's
// tables.
class StoryResult : public story_test::StoryWorld {
  protected:
    void SetUp() override {
        StoryWorld::SetUp();
        startStory(kUser);
    }
    // The order matters: loading fills the game from the current event, so that event is set first
    // and the old game is wiped before the load, leaving no score or club of the previous event
    // behind.
    static void setEvent(int event) {
        STORY_state().currentEvent = event;
        STORY_game() = StoryGame();
        STORY_loadEvent();
    }
    // Stores a finished game directly, with the user at home to club 23, bypassing the team sheet.
    // Tests use it to give the story a past without playing it.
    static void storeGame(int event, int gameType, int homeScore, int awayScore) {
        ASSERT_TRUE(
            STORY_storeResult({event, gameType, kUser, 23, homeScore, awayScore, 0, 0, 0, 0}));
    }
    // The story match of the current event played to the score.
    static void play(int homeGoals, int awayGoals) {
        // The clubs come from the loaded event, so an event must be loaded before this is called.
        // The goals reach only the team sheet; storing them is left to STORY_recordMatchResult.
        const StoryGame& g = STORY_game();
        TEAMSHEET_setupFixture(g.homeTeam, g.awayTeam, 5, 0, 1);
        TeamSheet* sheet = TEAMSHEET_get();
        sheet->teams[0].stats.goals = homeGoals;
        sheet->teams[1].stats.goals = awayGoals;
    }
    static int rows(const char* table, int event) {
        const DB::FieldEquals of("eventid", event);
        return STORYDB_count(STORYDB_STORY, table, &of);
    }
    static int stat(int player, const char* field) {
        return STORYDB_readInt(STORYDB_GAME, "playerstats", "playerid", player, field);
    }
    // Counts the row itself, which tells a removed record from one whose numbers are all zero.
    static bool hasStats(int player) {
        const DB::FieldEquals of("playerid", player);
        return STORYDB_count(STORYDB_GAME, "playerstats", &of) > 0;
    }
    // Returns a copy of the ids, so a list taken before a rewind can still be checked after it.
    static std::vector<int> squad(int team) {
        std::vector<int> ids;
        const DB::FieldEquals of("teamid", team);
        STORYDB_forEach(STORYDB_GAME, "teamplayerlinks", &of,
                        [&](const DB::Row& row) { ids.push_back(row.getInt("playerid")); });
        return ids;
    }
    // The default of -1 keeps a setting that was never written apart from tie mode 0.
    static int tieMode() { return SettingsDatabase::Instance().GetIntDefault("TIEMODE", -1); }
};

TEST_F(StoryResult, TheTieModeAndFirstLegGoalsOfTheEvent) {
    // Event 500 has fired condition 2: the other leg of a tie, its stored leg's goals swapped.
    storeGame(170, 18, 0, 0);
    // The stored leg has the user at home, winning 3-1. In the other leg the sides are exchanged,
    // so the 3 belongs to side 1 and the 1 to side 0. The goalless game 170 is not the leg that
    // counts here.
    storeGame(200, 21, 3, 1);
    setEvent(500);
    play(0, 0);
    STORY_enterStoryMatch();
    EXPECT_EQ(tieMode(), 4);
    EXPECT_EQ(TEAMSHEET_get()->teams[1].firstLegGoals, 3);
    EXPECT_EQ(TEAMSHEET_get()->teams[0].firstLegGoals, 1);
    EXPECT_EQ(STORY_game().managerBank, 3);
    // The mode is worked out again on each entry, so the 4 of event 500 must give way to 1 here
    // and to 0 for event 20.
    setEvent(230); // game type 26
    STORY_enterStoryMatch();
    EXPECT_EQ(tieMode(), 1);
    setEvent(20);
    STORY_enterStoryMatch();
    EXPECT_EQ(tieMode(), 0);
}

TEST_F(StoryResult, TheStakesOfTheMatch) {
    // This is the first leg that values[1] and values[2] must repeat as 2 and 1. No match is set
    // up, because the stakes are taken from stored results and the loaded event.
    storeGame(170, 18, 2, 1);
    setEvent(180); // the second leg of 170's tie, followed by a league-competition game
    STORY_captureMatchStakes();
    const StorySituation& sit = STORY_situation();
    EXPECT_EQ(sit.mode, 19);
    EXPECT_EQ(sit.value, 180);
    EXPECT_TRUE(sit.firstFlag);
    EXPECT_EQ(sit.values[0], 0) << "the last league-competition game was won";
    EXPECT_EQ(sit.values[1], 2);
    EXPECT_EQ(sit.values[2], 1);
    EXPECT_FALSE(sit.firedCondition);
}

TEST_F(StoryResult, AGroupGameSeesTheTableAfterEachResultAndLeavesItAsItWas) {
    setEvent(120); // game type 13
    const int opponent = STORY_getOpponentTeamId();
    int group[NEWS_GROUP_SIZE];
    ASSERT_EQ(STORY_getGroupTeams(group), NEWS_GROUP_SIZE);
    // Gives the opponent 4 points, the user 3 and the others 1. The user thus starts in row 1, and
    // a win lifts him to 3 + 3 = 6, past the opponent's 4, so the order visibly changes.
    for (int team : group)
        NEWS_addResult(team, team == opponent ? 4 : (team == kUser ? 3 : 1), NEWS_GROUP_TYPE);
    // Kept for the comparison at the end: the capture tries out results on the table and has to
    // take them back.
    NewsGroupRow before[8];
    const int n = NEWS_getGroupTable(before, 8);
    // A game of type 12 opens the league competition: no tables for it.
    setEvent(110);
    // Cleared so that a table from an earlier capture cannot hide whether this one filled anything
    // in.
    STORY_situation() = StorySituation();
    STORY_captureMatchStakes();
    EXPECT_EQ(STORY_situation().group[0][2], -1);
    EXPECT_EQ(STORY_situation().userRow, -1);
    setEvent(120);
    STORY_captureMatchStakes();
    const StorySituation& sit = STORY_situation();
    EXPECT_EQ(sit.group[0][2], opponent);
    EXPECT_EQ(sit.group[0][1], 5) << "6 less one game played";
    EXPECT_EQ(sit.userRow, 1);
    EXPECT_EQ(sit.next, 0);
    EXPECT_EQ(sit.rows[0][2], kUser) << "a 2-0 win puts the user first";
    EXPECT_EQ(sit.rows[0][0], 6);
    NewsGroupRow after[8];
    ASSERT_EQ(NEWS_getGroupTable(after, 8), n);
    // Comparing row by row checks the order as well as the numbers, so a result that was not fully
    // undone shows up in either.
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(after[i].teamId, before[i].teamId);
        EXPECT_EQ(after[i].points, before[i].points);
        EXPECT_EQ(after[i].gamesPlayed, before[i].gamesPlayed);
    }
}

TEST_F(StoryResult, AResultEarnsChapterOrLeaguePointsByGameType) {
    struct Case {
        int event, home, away, chapter, league;
    };
    // The cases build on each other and must stay in this order, as nothing is cleared between
    // them. The 1 expected for event 40 is the point from event 20, and the 1 for event 170 is the
    // point from event 110; the wins there add nothing.
    const Case cases[] = {
        {20, 1, 1, 1, 0},  // a chapter game's draw
        {40, 3, 0, 1, 0},  // game type 1 earns none: the chapter keeps 20's point
        {110, 2, 2, 0, 1}, // a league game's draw
        {170, 5, 0, 0, 1}, // type 18 earns neither: the league keeps 110's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        setEvent(c.event);
        play(c.home, c.away);
        STORY_recordMatchResult();
        // Starting at -1 makes a missing row fail the checks, because the callback would then
        // never run.
        int chapter = -1, league = -1;
        STORYDB_readRow(STORYDB_STORY, "storydata", "eventid", c.event, [&](const DB::Row& row) {
            chapter = row.getInt("chapterpoints");
            league = row.getInt("leaguepoints");
            EXPECT_EQ(row.getInt("homescore"), c.home);
            EXPECT_EQ(row.getInt("awayscore"), c.away);
        });
        EXPECT_EQ(chapter, c.chapter);
        EXPECT_EQ(league, c.league);
        EXPECT_GT(rows("userplayerstats", c.event), 0) << "the squad snapshot";
    }
}

TEST_F(StoryResult, ADetourStoresNothingAndNeverInjures) {
    // The story stands at 260 and only visits 250, so the match counts as a detour and recording
    // it must leave no trace in the three story tables.
    STORY_state().currentEvent = 260;
    STORY_replayEvent(250); // 250's script injures a defender
    play(0, 1);
    STORY_recordMatchResult();
    EXPECT_EQ(rows("storydata", 250), 0);
    EXPECT_EQ(rows("injuredplayers", 250), 0);
    EXPECT_EQ(rows("userplayerstats", 250), 0);
    // Goes through the whole squad, since the injury could have landed on a player other than the
    // one the script describes.
    for (int player : squad(kUser))
        EXPECT_NE(stat(player, "injurytype"), STORY_INJURY_TYPE) << player;
}

TEST_F(StoryResult, TheScriptedInjuryFallsOnTheDescribedOrTheAlreadyInjuredPlayer) {
    const StoryEventInjury injury = STORY_getEventInjury(250);
    EXPECT_EQ(injury.team, 0);
    EXPECT_EQ(injury.line, 2);
    EXPECT_EQ(injury.duration, 21);
    for (const bool hurtInMatch : {false, true}) {
        SCOPED_TRACE(hurtInMatch);
        setEvent(250);
        play(1, 0);
        const int side = STORY_userSide();
        int expected = STORY_getNthBestOnPitch(side, 2, 0);
        if (hurtInMatch) {
            TeamSheetPlayer& slot = TEAMSHEET_get()->teams[side].players[10];
            slot.stats.injured = 1;
            expected = slot.playerId;
        }
        // An id of 0 would mean nobody on the pitch fits, and the checks below would then be
        // reading no real player.
        ASSERT_NE(expected, 0);
        STORY_applyEventInjury();
        EXPECT_EQ(stat(expected, "injurytype"), STORY_INJURY_TYPE);
        EXPECT_EQ(stat(expected, "injurydaysout"), 21);
        // Keeps the player of the last row visited. Rows of the first round are not cleared, so in
        // the second round this must be the newly stored injury.
        int stored = 0;
        STORYDB_forEach(STORYDB_STORY, "injuredplayers", nullptr,
                        [&](const DB::Row& row) { stored = row.getInt("playerid"); });
        EXPECT_EQ(stored, expected);
    }
}

TEST_F(StoryResult, RewindingPutsTheSquadBackAndRemovesLaterProgress) {
    const std::vector<int> players = squad(kUser);
    ASSERT_FALSE(players.empty());
    const int p = players[0];
    STORYDB_update(STORYDB_GAME, "playerstats", DB::FieldEquals("playerid", p), {{"goals", 4}});
    setEvent(10);
    storeGame(10, 29, 1, 0);
    // The snapshot is filed under the current event, so the 4 goals belong to event 10 and the 9
    // written later to event 20.
    STORY_snapshotPlayerStats();
    setEvent(20);
    storeGame(20, 2, 1, 0);
    STORYDB_update(STORYDB_GAME, "playerstats", DB::FieldEquals("playerid", p), {{"goals", 9}});
    STORY_snapshotPlayerStats();
    setEvent(40);
    // Rewinding to 20 restores the state before it was played: goals return to the 4 of event 10's
    // snapshot, and event 20 loses its own result and snapshot while those of event 10 stay.
    STORY_rewindToEvent(20);
    EXPECT_EQ(stat(p, "goals"), 4);
    EXPECT_EQ(rows("storydata", 20), 0);
    EXPECT_EQ(rows("userplayerstats", 20), 0);
    EXPECT_EQ(rows("storydata", 10), 1);
    EXPECT_EQ(STORY_state().currentEvent, 20);
    EXPECT_EQ(STORY_game().gameType, 2) << "the event is loaded";
}

TEST_F(StoryResult, RewindingToTheFirstGameEmptiesOnlyTheUsersRecords) {
    const std::vector<int> own = squad(kUser), other = squad(23);
    ASSERT_FALSE(own.empty());
    ASSERT_FALSE(other.empty());
    // Both records must exist beforehand; otherwise their absence or presence after the rewind
    // would prove nothing.
    ASSERT_TRUE(hasStats(own[0]));
    ASSERT_TRUE(hasStats(other[0]));
    setEvent(10);
    storeGame(10, 29, 1, 0);
    STORY_snapshotPlayerStats();
    // No snapshot precedes the first event, so there is nothing to restore and the rewind removes
    // the user's records instead, including the snapshot's own goals and games.
    STORY_rewindToEvent(10);
    for (int player : own)
        EXPECT_FALSE(hasStats(player)) << player;
    for (int player : other)
        EXPECT_TRUE(hasStats(player)) << "another club's records are not the story's: " << player;
    EXPECT_EQ(STORY_getPlayedGameCount(), 0);
}

TEST_F(StoryResult, TheFrenchAndGermanLeaguesRewindAroundEvent110) {
    struct Case {
        int league, event;
        std::vector<int> kept;
    };
    // In league 16, events 115 and 125 survive a rewind to 110, so they count as played before it.
    // In league 19, event 110 is removed by a rewind to 120, so it counts as played after it.
    // League 13 follows the numbers and keeps only what is below 110.
    const Case cases[] = {
        {16, 110, {100, 115, 125}},
        {19, 120, {100}},
        {13, 110, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.league) + " " + std::to_string(c.event));
        // Every case starts from the same five games; without this, rows kept by one league would
        // be counted in the next.
        STORYDB_delete(STORYDB_STORY, "storydata", DB::FieldGreaterEqual("eventid", 0));
        for (int event : {100, 110, 115, 125, 130})
            storeGame(event, 12, 1, 0);
        // The league decides the order in which events count as earlier or later, so it must be
        // set before the rewind.
        STORY_state().league = c.league;
        STORY_rewindToEvent(c.event);
        std::vector<int> kept;
        STORYDB_forEach(STORYDB_STORY, "storydata", nullptr,
                        [&](const DB::Row& row) { kept.push_back(row.getInt("eventid")); });
        EXPECT_EQ(kept, c.kept);
    }
}

} // namespace story_result_test
