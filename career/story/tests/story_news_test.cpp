// The newspaper's group and knockout tables of the story's league competition.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_news.h"
#include "career/story/tests/story_world.h"
#include "gamedb/query.h"

namespace {

// Feeds results into the story's news tables and checks the group standings, the user's class and
// place, and the knockout games drawn from them. Every case starts from a new story with team 21
// as the user's. Rows carry a table type, and the group's work must leave rows of other types
// alone. Snapshot, restore and rebuild all rewrite the group rows, so row ids are checked to stay
// unique afterwards.
class StoryNews : public story_test::StoryWorld {
  protected:
    void SetUp() override {
        StoryWorld::SetUp();
        startStory(21);
    }
    // Copies out just the rows the call filled. Eight places are more than the four teams of the
    // group need, so an extra row would show up in the size.
    static std::vector<NewsGroupRow> table() {
        NewsGroupRow rows[8];
        const int n = NEWS_getGroupTable(rows, 8);
        return std::vector<NewsGroupRow>(rows, rows + n);
    }
    // Collects the ids of all rows, whatever their type. Cases compare the count with that of a
    // set, which is smaller if an id occurs twice.
    static std::vector<int> ids() {
        std::vector<int> out;
        STORYDB_forEach(STORYDB_STORY, "newsmatchresults", nullptr,
                        [&](const DB::Row& r) { out.push_back(r.getInt("id")); });
        return out;
    }
};

TEST_F(StoryNews, TheGroupIsTheUserAndTheOpponentsOfTheGroupGames) {
    // The user's team comes first, then the opponents in the order of the group games.
    int group[NEWS_GROUP_SIZE];
    ASSERT_EQ(STORY_getGroupTeams(group), 4);
    EXPECT_EQ(group[0], 21);
    EXPECT_EQ(group[1], 1);
    EXPECT_EQ(group[2], 2);
    EXPECT_EQ(group[3], 3);
}

TEST_F(StoryNews, GroupGamesAddRowsThenCountOnAndTheOtherGameKeepsTheUserInPlace) {
    // Only the user's match is passed in, yet all four teams must have played once: the call also
    // makes up a result for the other two.
    NEWS_recordGroupMatch(21, 1, 0, 2);
    for (const NewsGroupRow& r : table())
        EXPECT_EQ(r.gamesPlayed, 1) << r.teamId;
    // The user lost his first game: class 4, so he may end the matchday last.
    EXPECT_EQ(NEWS_getUserClass(), 4);
    EXPECT_LE(NEWS_getUserPlace(21, 0, NEWS_GROUP_TYPE), 4);
    NEWS_recordGroupMatch(21, 2, 3, 0);
    const std::vector<NewsGroupRow> rows = table();
    // Still four rows after the second matchday, so the second result was added to the rows of the
    // first.
    ASSERT_EQ(rows.size(), 4u);
    int total = 0;
    for (const NewsGroupRow& r : rows) {
        EXPECT_EQ(r.gamesPlayed, 2) << r.teamId;
        total += r.points;
    }
    // A drawn game hands out 2 points and a won one 3, so four games give at least 4 * 2 = 8.
    EXPECT_GE(total, 8) << "two matchdays of two games: 2 or 3 points a game";
    EXPECT_EQ(NEWS_getPoints(21, NEWS_GROUP_TYPE), 3);
    EXPECT_EQ(NEWS_getUserClass(), 2) << "1.5 points a game";
    EXPECT_LE(NEWS_getUserPlace(21, 0, NEWS_GROUP_TYPE), 2);
    const std::vector<int> given = ids();
    EXPECT_EQ(std::set<int>(given.begin(), given.end()).size(), given.size());
}

TEST_F(StoryNews, AUserWithoutPointsOrGamesIsInTheBottomClass) {
    EXPECT_EQ(NEWS_getUserClass(), 4);
    // Three points from one game are an average of 3, which moves the user from the bottom class
    // to the top one.
    NEWS_addResult(21, 3, NEWS_GROUP_TYPE);
    EXPECT_EQ(NEWS_getUserClass(), 1);
}

TEST_F(StoryNews, TheSnapshotKeepsOnlyGroupRowsAndTheRestoreWritesOnlyThose) {
    // A row of another table type first, for a team of the group.
    NEWS_addResult(1, 7, 2);
    NEWS_recordGroupMatch(21, 1, 1, 0);
    NEWS_takeSnapshot();
    ASSERT_TRUE(NEWS_hasSnapshot());
    // This defeat comes after the snapshot and has to be gone after the restore, leaving one game
    // and the 3 points of the 1-0 win.
    NEWS_recordGroupMatch(21, 2, 0, 4);
    NEWS_restoreSnapshot();
    // A restore uses the snapshot up, so a second one further down has nothing to put back.
    EXPECT_FALSE(NEWS_hasSnapshot());
    for (const NewsGroupRow& r : table())
        EXPECT_EQ(r.gamesPlayed, 1) << r.teamId;
    EXPECT_EQ(NEWS_getPoints(21, NEWS_GROUP_TYPE), 3);
    int points = 0, games = 0;
    NEWS_getPointsAndGames(1, 2, &points, &games);
    EXPECT_EQ(points, 7) << "the row of another type is no part of the snapshot";
    EXPECT_EQ(games, 1);
    // A restore without a snapshot changes nothing.
    NEWS_recordGroupMatch(21, 3, 1, 1);
    const std::vector<NewsGroupRow> before = table();
    NEWS_restoreSnapshot();
    const std::vector<NewsGroupRow> after = table();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i].points, after[i].points);
}

TEST_F(StoryNews, RebuildingTheTableReplaysTheStoredGroupGamesWithFreshIds) {
    int id = 0;
    // A 2-0 home win in event 110 and a goalless away draw in event 120, stored as played games
    // without touching the news table.
    for (int event : {110, 120})
        STORYDB_insert(STORYDB_STORY, "storydata", "id", id++,
                       {{"eventid", event},
                        {"gametype", event == 110 ? 12 : 13},
                        {"hometeamid", event == 110 ? 21 : 2},
                        {"awayteamid", event == 110 ? 1 : 21},
                        {"homescore", event == 110 ? 2 : 0},
                        {"awayscore", 0}});
    NEWS_addResult(5, 1, 2); // another type's row stays
    NEWS_rebuildGroupTable(120);
    EXPECT_EQ(NEWS_getPoints(21, NEWS_GROUP_TYPE), 3) << "only the games before event 120";
    // A rebuild starts the group rows afresh: 3 + 1 = 4 points. Adding to the rows of the rebuild
    // before it would give 7.
    NEWS_rebuildGroupTable(130);
    int points = 0, games = 0;
    NEWS_getPointsAndGames(21, NEWS_GROUP_TYPE, &points, &games);
    EXPECT_EQ(points, 4) << "a win at home and a goalless draw away";
    EXPECT_EQ(games, 2);
    EXPECT_EQ(NEWS_getPoints(5, 2), 1);
    const std::vector<int> given = ids();
    EXPECT_EQ(std::set<int>(given.begin(), given.end()).size(), given.size())
        << "rows added after deletes never reuse an id";
}

TEST_F(StoryNews, KnockoutPlaceholdersNameTheOwnLeagueAndTheBestRival) {
    // The user leads with 9 points, so the best rival is team 2 with 7, ahead of team 1 with 4.
    NEWS_addResult(21, 9, NEWS_GROUP_TYPE);
    NEWS_addResult(1, 4, NEWS_GROUP_TYPE);
    NEWS_addResult(2, 7, NEWS_GROUP_TYPE);
    EXPECT_EQ(NEWS_resolveTeam(0), 21);
    EXPECT_EQ(NEWS_resolveTeam(99996), 22);
    EXPECT_EQ(NEWS_resolveTeam(99997), 23) << "the second team of the league other than the user's";
    EXPECT_EQ(NEWS_resolveTeam(99998), 24);
    EXPECT_EQ(NEWS_resolveTeam(99999), 2) << "the best rival: the user leads the group";
    EXPECT_EQ(NEWS_resolveTeam(15), 15);
    // Event 170: the user at home to team 4; his game shows the captured result.
    STORY_state().currentEvent = 170;
    StoryGame& g = STORY_game();
    g.homeTeam = 21, g.awayTeam = 4, g.finalHomeGoals = 3, g.finalAwayGoals = 1;
    EXPECT_EQ(NEWS_getKnockoutSchedule(), 1);
    NewsKnockoutRow rows[8];
    // Four games are listed even though the array has room for eight.
    ASSERT_EQ(NEWS_getKnockoutTable(rows, 8), 4);
    EXPECT_EQ(rows[0].home, 21);
    EXPECT_EQ(rows[0].away, 4);
    EXPECT_EQ(rows[0].homeScore, 3);
    EXPECT_EQ(rows[0].awayScore, 1);
    // These are the teams that 99999 and 99996 gave above, so the table shows real teams in place
    // of the placeholders.
    EXPECT_EQ(rows[1].home, 2);
    EXPECT_EQ(rows[1].away, 22);
}

} // namespace
