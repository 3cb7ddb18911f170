// The story screens' tables over the generated world: the match summary of the user's players
// from the team sheet, the group news table, the fixed league table and the transfer history,
// with the incident icons the story cards share.
#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_match_info.h"
#include "career/story/story_news.h"
#include "career/story/story_result.h"
#include "career/story_match.h"
#include "frontend/native_table.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/natives/story_table_natives.h"
#include "frontend/tests/default_databases.h"
#include "frontend/tests/reply_values.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/story_record.h"
#include "gamedb/team_sheet.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace story_table_test {

using frontend_test::replyValue;

// Copies the reply, so it can still be read after the story has been reset.
std::string stCall(const char* text) {
    return GUI::callNative(text).c_str();
}

// A text as a reply carries it.
std::string escaped(const SYSTEM::STRING& text) {
    // EscapeResultValue changes its argument in place, so it works on a copy and the caller's text
    // stays as it was.
    SYSTEM::STRING copy = text;
    EscapeResultValue(copy);
    return copy.c_str();
}

// The team sheet and the story's match are state shared by the whole program, so both are cleared
// before and after each test. The helpers fill that shared sheet directly, and the natives then
// read it.
class StoryTables : public frontend_test::WorldTest {
  protected:
    void SetUp() override {
        WorldTest::SetUp();
        TEAMSHEET_resetForTests();
        STORY_clearMatch();
    }
    void TearDown() override {
        STORY_clearMatch();
        TEAMSHEET_resetForTests();
        WorldTest::TearDown();
    }
    // The story's user club, as the story hands its match record over.
    void setUserTeam(int teamId, int gameType = 2) {
        // The braces set the remaining fields to zero, so the club and the game type are the only
        // parts of the record that a test decides.
        StoryRecord record{};
        record.userTeam = teamId;
        record.gameType = gameType;
        STORY_setUpMatch(record);
    }
    // Returns a reference into the shared sheet, not a copy, so what a test writes through it is
    // what the native reads.
    static TeamSheetPlayer& slot(int side, int i) {
        TeamSheetPlayer& p = TEAMSHEET_get()->teams[side].players[i];
        return p;
    }
    static void player(int side, int i, int id, int position, int minutes, bool starter) {
        TeamSheetPlayer& p = slot(side, i);
        // Clearing wipes the statistics too, so counters must be set after this helper has run for
        // the slot, never before.
        p.clear();
        p.playerId = id;
        p.shortName = ("P" + std::to_string(id)).c_str();
        p.position = position;
        p.stats.minutesPlayed = minutes;
        p.stats.starter = starter ? 1 : 0;
    }
    static std::string text(int id) { return LANG_getManager()->getText(id).c_str(); }
};

TEST_F(StoryTables, IncidentIconsByKind) {
    GuiResultHandle result;
    // The kind is passed as the index as well, so each icon lands under a key that ends in its own
    // kind and one reply shows all six.
    for (int kind = 0; kind <= 5; ++kind)
        GUI::setMatchIncidentIcon(kind, "home", kind, result);
    const std::string reply = result.Serialize().c_str();
    EXPECT_EQ(replyValue(reply, "homeicon0"), "?");
    EXPECT_EQ(replyValue(reply, "homeicon1"), "yellow");
    EXPECT_EQ(replyValue(reply, "homeicon2"), "red");
    EXPECT_EQ(replyValue(reply, "homeicon3"), "goal");
    EXPECT_EQ(replyValue(reply, "homeicon4"), "injury");
    EXPECT_EQ(replyValue(reply, "homeicon5"), "?") << "kind 5 has no icon";
}

TEST_F(StoryTables, TheSummaryListsThePlayersWhoPlayedWithTheirClassStatistics) {
    setUserTeam(1);
    TeamSheet* sheet = TEAMSHEET_get();
    sheet->teams[0].teamId = 1;
    sheet->teams[1].teamId = 2;
    // Empties the whole side first, so that only the players filled in below can reach the
    // summary.
    for (int i = 0; i < TEAMSHEET_SLOTS; ++i)
        slot(0, i).clear();
    // The keeper's first figure is not stored but added up: 3 saves and 1 conceded give the 4
    // expected in his row.
    player(0, 0, 101, 0, 90, true); // keeper: 3 saves, 1 conceded, 2 balls claimed
    slot(0, 0).stats.saves = 3;
    slot(0, 0).stats.goalsConceded = 1;
    slot(0, 0).stats.exportCounters[0] = 2;
    player(0, 1, 102, 3, 90, true); // defender without a goal: the second counter
    slot(0, 1).stats.tackleAttempts = 6;
    slot(0, 1).stats.tackles = 4;
    slot(0, 1).stats.fouls = 1;
    slot(0, 1).stats.exportCounters[1] = 5;
    // A midfielder's last figure depends on his goals: this one scored, so it shows his 2 goals,
    // while the substitute in slot 12 has none and shows his 2 fouls instead.
    player(0, 2, 103, 12, 90, true); // midfielder who scored
    slot(0, 2).stats.goals = 2;
    slot(0, 2).stats.passAttempts = 30;
    slot(0, 2).stats.passes = 25;
    slot(0, 2).stats.shotAttempts = 4;
    player(0, 3, 104, 28, 60, true); // forward: two yellows and the red
    // With two yellows and a red the row must show card 2, so the red outranks the yellows. The
    // single yellow of slot 12 gives card 1.
    slot(0, 3).stats.yellowCards = 2;
    slot(0, 3).stats.redCards = 1;
    slot(0, 3).stats.goals = 1;
    slot(0, 3).stats.shotsOnGoal = 3;
    // Zero minutes played keeps a player out of the summary. His slot leaves no gap: the player of
    // slot 12 becomes row 4, not row 5.
    player(0, 11, 111, 32, 0, false);  // substitute who never came on
    player(0, 12, 112, 14, 20, false); // substitute who came on: midfielder, no goal
    slot(0, 12).stats.fouls = 2;
    slot(0, 12).stats.yellowCards = 1;

    const std::string reply = stCall("GuiSeasonGetMatchSummary");
    EXPECT_EQ(replyValue(reply, "userTeamId"), std::to_string(GUI::getTeamAssetId(1)));
    EXPECT_EQ(replyValue(reply, "userTeamName"), LANG_getTeamName15(1).c_str());
    // Position and labels are text ids, resolved through text() when compared. Card is 0 for none,
    // 1 for yellow and 2 for red.
    struct Row {
        int id;
        int position;
        int labels[4];
        int values[4];
        int card;
    };
    const Row rows[] = {
        {101, 600, {757, 11162, 11163, 11164}, {4, 3, 1, 2}, 0},
        {102, 823, {11165, 11166, 760, 11167}, {6, 4, 1, 5}, 0},
        {103, 816, {11168, 11169, 11025, 756}, {30, 25, 4, 2}, 0},
        {104, 630, {11025, 757, 756, 760}, {0, 3, 1, 0}, 2},
        {112, 816, {11168, 11169, 11025, 760}, {0, 0, 0, 2}, 1}, // next number after the skip
    };
    for (int k = 0; k < 5; ++k) {
        const Row& r = rows[k];
        const std::string e = std::to_string(k);
        EXPECT_EQ(replyValue(reply, "playerId" + e), std::to_string(r.id)) << k;
        EXPECT_EQ(replyValue(reply, "playerName" + e), "P" + std::to_string(r.id)) << k;
        EXPECT_EQ(replyValue(reply, "playerPosition" + e), text(r.position)) << k;
        for (int c = 0; c < 4; ++c) {
            // The key names the statistic first and the row second, so "statName2_3" is the third
            // figure of the fourth player.
            const std::string s = std::to_string(c) + "_" + e;
            EXPECT_EQ(replyValue(reply, "statName" + s), text(r.labels[c])) << k << " " << c;
            EXPECT_EQ(replyValue(reply, "statValue" + s), std::to_string(r.values[c]))
                << k << " " << c;
        }
        EXPECT_EQ(replyValue(reply, "card" + e), std::to_string(r.card)) << k;
    }
    EXPECT_EQ(replyValue(reply, "playerId5"), "?") << "the unused substitute is not listed";
    EXPECT_NE(reply.find("arr_nelements=5"), std::string::npos) << reply;
}

TEST_F(StoryTables, TheSummaryReadsTheUsersSideOfTheSheet) {
    struct Case {
        int userTeam, gameType, storyInitialised;
        int expectedPlayer;
    };
    // The side is normally the one whose team id is the user's club. Game type 1 in an initialised
    // story overrides this and takes the first team, so club 2 is expected to get player 101 there
    // and 201 in the other cases.
    const Case cases[] = {
        {2, 2, 1, 201}, // the user's club is the second team
        {1, 2, 1, 101},
        {2, 1, 1, 101}, // the intersquad game: the first team is the user's squad
        {2, 1, 0, 201}, // outside an initialised story the game type does not count
    };
    for (const Case& c : cases) {
        // The sheet is reset for each case, and its pointer is fetched again only after that.
        TEAMSHEET_resetForTests();
        TeamSheet* sheet = TEAMSHEET_get();
        sheet->teams[0].teamId = 1;
        sheet->teams[1].teamId = 2;
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < TEAMSHEET_SLOTS; ++i)
                slot(side, i).clear();
        player(0, 0, 101, 0, 90, true);
        player(1, 0, 201, 0, 90, true);
        setUserTeam(c.userTeam, c.gameType);
        // The native takes this flag from the settings database, not from the match record, so
        // each case sets it before the call.
        SettingsDatabase::Instance().SetInt("SEASON_STORY_INITIALIZED", c.storyInitialised);
        const std::string reply = stCall("GuiSeasonGetMatchSummary");
        EXPECT_EQ(replyValue(reply, "playerId0"), std::to_string(c.expectedPlayer))
            << c.userTeam << " " << c.gameType << " " << c.storyInitialised;
    }
}

TEST_F(StoryTables, TheGroupTableBestPointsFirst) {
    ASSERT_NE(GAMEDB_getStoryDatabase(), nullptr);
    // The arguments are two clubs and then their goals. With 3 for a win and 1 for a draw, club 3
    // has 3+1=4, club 1 has 1+1=2, club 2 has 1 and club 4 has 0. No two clubs are level, so the
    // order rests on points alone.
    NEWS_addMatch(3, 4, 2, 0, NEWS_GROUP_TYPE);
    NEWS_addMatch(1, 2, 1, 1, NEWS_GROUP_TYPE);
    NEWS_addMatch(3, 1, 0, 0, NEWS_GROUP_TYPE);
    const std::string reply = stCall("GuiGetGroupNewsTable");
    const int order[] = {3, 1, 2, 4};
    const int points[] = {4, 2, 1, 0};
    const int games[] = {2, 2, 1, 1};
    for (int i = 0; i < 4; ++i) {
        const std::string e = std::to_string(i);
        EXPECT_EQ(replyValue(reply, "assetId" + e), std::to_string(GUI::getTeamAssetId(order[i])));
        EXPECT_EQ(replyValue(reply, "name" + e), LANG_getTeamName15(order[i]).c_str());
        EXPECT_EQ(replyValue(reply, "points" + e), std::to_string(points[i]));
        EXPECT_EQ(replyValue(reply, "gamePlayed" + e), std::to_string(games[i]));
    }
}

// The league table ranks the clubs of the story's own league by the story's stored results; it
// names no club the world lacks (a fixed table named team 243, which the world does not hold).
TEST_F(StoryTables, TheLeagueTableRanksTheStorysOwnClubsByItsResults) {
    // Taken before a story exists: the league name is there already, but no club rows and no user
    // club.
    const std::string before = stCall("GuiGetLeagueNewsTable");
    EXPECT_EQ(replyValue(before, "leagueName"), "PREMIERSHIP LEAGUE");
    EXPECT_EQ(replyValue(before, "name0"), "?") << "no story, no clubs";
    EXPECT_EQ(replyValue(before, "userTeamName"), "?");

    ASSERT_TRUE(STORY_startNewWithStamp(13, 21, 0));
    // Taken between the start of the story and the first result, to show that the user's club
    // begins with 0 games and 0 points.
    const std::string fresh = stCall("GuiGetLeagueNewsTable");
    // The third and fourth values are the clubs, and the next two their goals. Club 21 gets 3 for
    // this win, 1 for the draw and 3 for the 2-0 win over club 1, which makes 7 from 3 games; the
    // game against itself adds nothing.
    ASSERT_TRUE(STORY_storeResult({10, 29, 21, 23, 2, 1, 0, 0, 0, 0})); // user wins
    ASSERT_TRUE(STORY_storeResult({20, 2, 24, 21, 1, 1, 0, 0, 0, 0}));  // a draw away
    ASSERT_TRUE(STORY_storeResult({40, 1, 21, 21, 3, 0, 0, 0, 0, 0}));  // intersquad: no game
    ASSERT_TRUE(STORY_storeResult({50, 4, 1, 21, 0, 2, 0, 0, 0, 0}));   // outside the league
    const std::string reply = stCall("GuiGetLeagueNewsTable");
    // The replies are already copied into strings, so the story can end here, before the
    // comparisons.
    STORY_resetStory();

    EXPECT_EQ(replyValue(fresh, "userTeamPoints"), "0");
    EXPECT_EQ(replyValue(fresh, "userTeamGamePlayed"), "0");
    struct Row {
        int team, games, points;
    };
    // 21: 3 games, 7 points; 24: 1 game, 1 point; the rest of the league (22, 25, ...) has not
    // played, and 23 lost its one game.
    const Row rows[] = {{21, 3, 7}, {24, 1, 1}, {22, 0, 0}, {25, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        const std::string e = std::to_string(i);
        // replyValue keeps the escapes, so the expected name is escaped in the same way before the
        // two are compared.
        EXPECT_EQ(replyValue(reply, "name" + e), escaped(LANG_getTeamName(rows[i].team))) << i;
        EXPECT_EQ(replyValue(reply, "assetId" + e),
                  std::to_string(GUI::getTeamAssetId(rows[i].team)));
        EXPECT_EQ(replyValue(reply, "gamePlayed" + e), std::to_string(rows[i].games)) << i;
        EXPECT_EQ(replyValue(reply, "points" + e), std::to_string(rows[i].points)) << i;
        EXPECT_EQ(reply.find("not found"), std::string::npos) << reply;
    }
    EXPECT_EQ(replyValue(reply, "name4"), "?");
    EXPECT_EQ(replyValue(reply, "userTeamName"), escaped(LANG_getTeamName(21)));
    EXPECT_EQ(replyValue(reply, "userTeamRank"), "1");
    EXPECT_EQ(replyValue(reply, "userTeamPoints"), "7");
    EXPECT_EQ(replyValue(reply, "userTeamGamePlayed"), "3");
}

TEST_F(StoryTables, TransfersNameTheOtherClubAndWhichWayThePlayerWent) {
    setUserTeam(1);
    // The user's club is the new one here, so the player came in: type 0, and the other club is
    // the old one, 5. The fee is stored as two whole numbers, 5 and 5, and shown as "5.5".
    ASSERT_TRUE(STORYDB_insert(
        STORYDB_STORY, "transferredplayers", "playerid", 501,
        {{"oldteamid", 5}, {"newteamid", 1}, {"valueinteger", 5}, {"valuefraction", 5}}));
    // The other way round: the user's club is the old one, so the type is 1 and the other club is
    // the new one, 7. A fraction of 0 is still written out, as "12.0".
    ASSERT_TRUE(STORYDB_insert(
        STORYDB_STORY, "transferredplayers", "playerid", 502,
        {{"oldteamid", 1}, {"newteamid", 7}, {"valueinteger", 12}, {"valuefraction", 0}}));
    const std::string reply = stCall("GuiSeasonGetTransactionHistory");
    EXPECT_EQ(replyValue(reply, "numTransactions"), "2");
    struct Row {
        int player, other, type;
        const char* fee;
    };
    const Row rows[] = {{501, 5, 0, "5.5"}, {502, 7, 1, "12.0"}};
    for (int i = 0; i < 2; ++i) {
        const std::string e = std::to_string(i);
        EXPECT_EQ(replyValue(reply, "playerId" + e), std::to_string(rows[i].player));
        EXPECT_EQ(replyValue(reply, "type" + e), std::to_string(rows[i].type));
        // The name is compared without escaping it, so this holds only for clubs whose names
        // escaping leaves unchanged.
        EXPECT_EQ(replyValue(reply, "otherTeamName" + e), LANG_getTeamName(rows[i].other).c_str());
        EXPECT_EQ(replyValue(reply, "otherTeamAssetId" + e),
                  std::to_string(GUI::getTeamAssetId(rows[i].other)));
        EXPECT_EQ(replyValue(reply, "userTeamName" + e), LANG_getTeamName(1).c_str());
        EXPECT_EQ(replyValue(reply, "fee" + e), rows[i].fee);
    }
}

TEST_F(StoryTables, TheMatchInfoCardOfTheFirstEvent) {
    ASSERT_TRUE(STORY_startNewWithStamp(13, 1, 0));
    StoryMatchInfo info;
    // The expected card is read from the story itself, before the reset and from the same state
    // that the native sees.
    STORY_getMatchInfo(&info);
    const std::string reply = stCall("GuiGetMatchInfo");
    STORY_resetStory();
    EXPECT_EQ(replyValue(reply, "header"), escaped(info.eventName));
    // Only the two scores are escaped; the " - " between them reaches the reply as plain text.
    EXPECT_EQ(replyValue(reply, "score"),
              escaped(info.homeScore) + " - " + escaped(info.awayScore));
    EXPECT_EQ(replyValue(reply, "homeTeamLogo"),
              std::to_string(GUI::getTeamAssetId(info.homeTeamId)));
    // Indexed by the event's kind, with "?" at 0 because replyValue gives that for a missing icon.
    static const char* const kIcons[] = {"?", "yellow", "red", "goal", "injury"};
    // The lists are held by pointer, so the loop reads the events in info and runs the same checks
    // for both sides.
    for (const auto& [side, list] : {std::pair{std::string("home"), &info.homeEvents},
                                     std::pair{std::string("away"), &info.awayEvents}}) {
        int n = 0;
        // An event of kind 0 ends the list, even when more places follow. A list without one is
        // counted to its full size.
        while (n < int(list->size()) && (*list)[size_t(n)].kind != 0)
            ++n;
        EXPECT_EQ(replyValue(reply, side + "Num"), std::to_string(n)) << side;
        for (int i = 0; i < n; ++i) {
            const int kind = (*list)[size_t(i)].kind;
            EXPECT_EQ(replyValue(reply, side + "icon" + std::to_string(i)),
                      kind >= 1 && kind <= 4 ? kIcons[kind] : "?");
            EXPECT_EQ(replyValue(reply, side + "Text" + std::to_string(i)),
                      escaped((*list)[size_t(i)].text));
        }
        // The first place after the count must be absent, so nothing past the end of the events
        // reaches the card.
        EXPECT_EQ(replyValue(reply, side + "Text" + std::to_string(n)), "?") << side;
    }
}

} // namespace story_table_test
