// The story's newspaper pages and scrapbook: which headline an event's result gets, its
// placeholders, the fired page, the transfer page, stored pages and the lists of played events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_calendar.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_newspaper.h"
#include "career/story/tests/story_world.h"
#include "career/transfer/transfer_events.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "match/match_stats.h"
#include "platform/mem/mem.h"

namespace story_newspaper_test {

// Checks which text a newspaper page or scrapbook entry shows for an event, by building the
// expected headline from the same language texts and comparing the two. Results come from two
// places: games already played are rows in the story database, while the current event is judged
// by the game block and the match statistics. Cases therefore set the current event, store the
// games and set the winning side before they ask for a page. The newspaper state is shared by all
// pages and decides whether the fired text is used.
std::string text(int id) {
    return LANG_getManager()->getText(id).c_str();
}

// 701: an event with a tie text; 702: one without; 703: one that fires on anything but a win;
// 704: a transfer window with its headlines for two, one and no players bought. Columns as the
// shipped storyevents.
const char* const kEvents = "701 1 2 0 500 500 0 0 0 0 0 0 13010 0 12800 12801 12802 0 1 0\n"
                            "702 1 2 0 500 500 0 0 0 0 0 0 13020 0 12800 0 12802 0 1 0\n"
                            "703 1 2 2 500 500 0 0 0 0 0 0 13050 12900 12800 12801 12802 0 1 0\n"
                            "704 1 27 0 500 500 0 0 0 0 0 0 13030 0 12803 12804 12805 0 1 0\n";

// Starts a story on an event table of its own, so that each kind of event has a known set of
// texts. The newspaper state outlives a case, so it is set to 0 both before and after each one.
class StoryNewspaper : public story_test::StoryWorld {
  protected:
    static constexpr int kUser = 21, kOther = 5;
    void SetUp() override {
        MEM_reset();
        // The pool for long strings has to exist before the world and the story build theirs, and
        // it is reset last when the case ends.
        ASSERT_GT(MEM_initmalloc(16 << 20), 0);
        StoryWorld::SetUp();
        // The events are replaced before the story starts, so the started story knows 701 to 704.
        writeStory(story_test::storySourceWith({{"storyevents", kEvents}}));
        startStory(kUser);
        // Set after the start of the story, so that the manager's name in the headlines is the one
        // the expected texts use.
        STORY_state().manager.surname = "Ferguson";
        STORY_setNewspaperState(0);
    }
    void TearDown() override {
        STORY_setNewspaperState(0);
        StoryWorld::TearDown();
        MEM_reset();
    }
    // Stores a game as already played, with its score. Pages of past events and the scrapbook
    // lists read such rows, while the result of the current event comes from the match statistics.
    static void storeGame(int event, int home, int away, int homeScore, int awayScore) {
        ASSERT_TRUE(STORYDB_insert(STORYDB_STORY, "storydata", "id",
                                   STORYDB_nextId(STORYDB_STORY, "storydata"),
                                   {{"eventid", event},
                                    {"gametype", 2},
                                    {"hometeamid", home},
                                    {"awayteamid", away},
                                    {"homescore", homeScore},
                                    {"awayscore", awayScore}}));
    }
    // The text with the user's club, the manager and the other club in its placeholders.
    static std::string headline(int id, int first, int second) {
        // Fills the placeholders in the order club, manager, other club. The caller has to pass
        // the user's club first, also for an away match.
        return SYSTEM::STRINGFORMAT(LANG_getManager()->getText(id))
            .ArgString(LANG_getTeamName(first))
            .ArgText("Ferguson")
            .ArgString(LANG_getTeamName(second))
            .Result()
            .c_str();
    }
    static int count(const char* table) { return STORYDB_count(STORYDB_STORY, table, nullptr); }
};

// An event with a tie text goes by the score alone. Without one, an event before the current one
// gets the win text for a win and the defeat text for anything else, draws included. The current
// event follows the winner by the rules, so a 1-1 can be a win, and an event still to come shows
// the defeat text even at 3-0.
TEST_F(StoryNewspaper, TheHeadlineFollowsTheResultAndTheEventsTexts) {
    const struct {
        const char* what;
        int event, current, home, away, homeScore, awayScore, userWonByRules;
        int text;
    } cases[] = {
        {"a draw with a tie text", 701, 10, kUser, kOther, 1, 1, 0, 12801},
        {"a win with a tie text", 701, 10, kUser, kOther, 2, 1, 0, 12800},
        {"a defeat with a tie text", 701, 10, kUser, kOther, 1, 2, 0, 12802},
        {"an earlier event's draw without a tie text", 702, 800, kUser, kOther, 1, 1, 0, 12802},
        {"an earlier event's defeat without a tie text", 702, 800, kUser, kOther, 0, 3, 0, 12802},
        {"an earlier event's win without a tie text", 702, 800, kUser, kOther, 3, 0, 0, 12800},
        {"a later event without a tie text", 702, 10, kUser, kOther, 3, 0, 0, 12802},
        {"the current event: the rules' winner", 702, 702, kUser, kOther, 1, 1, 1, 12800},
        {"the current event lost by the rules", 702, 702, kUser, kOther, 1, 1, 0, 12802},
    };
    for (const auto& c : cases) {
        STORY_state().currentEvent = c.current;
        STORY_game().homeTeam = c.home;
        STORY_game().awayTeam = c.away;
        STORY_game().gameType = 2;
        // The user is at home in every case, so side 0 as winner means that the user won.
        AI::STATS_get().winningSide = c.userWonByRules ? 0 : 1;
        const SYSTEM::STRING title =
            STORY_getNewspaperHeadline(c.event, c.home, c.away, c.homeScore, c.awayScore);
        EXPECT_EQ(title.c_str(), headline(c.text, c.home, c.away)) << c.what;
    }
}

TEST_F(StoryNewspaper, AwayFromHomeTheUsersClubStillComesFirst) {
    // The stored row tells which side the user had: away from home 1-2 is a win and 2-1 a defeat.
    storeGame(701, kOther, kUser, 1, 2);
    EXPECT_TRUE(STORY_isUserWinScore(1, 2, 701));
    EXPECT_FALSE(STORY_isUserWinScore(2, 1, 701));
    const SYSTEM::STRING title = STORY_getNewspaperHeadline(701, kOther, kUser, 1, 2);
    EXPECT_EQ(title.c_str(), headline(12800, kUser, kOther));
}

TEST_F(StoryNewspaper, TheFiredStateShowsTheFiredTextAndOnlyThePageOfTheMatchRecordsTheBonus) {
    STORY_state().currentEvent = 703;
    STORY_game().homeTeam = kUser;
    STORY_game().awayTeam = kOther;
    STORY_game().finalHomeGoals = 0;
    STORY_game().finalAwayGoals = 2;
    // The away side won, so the user lost an event that fires on anything but a win.
    AI::STATS_get().winningSide = 1;
    storeGame(703, kUser, kOther, 0, 2);
    ASSERT_TRUE(STORY_isEventFired(703));
    // Being fired does not change the headline by itself. In state 0 the page still has the
    // ordinary defeat text, and only the fired state brings up 12900.
    EXPECT_EQ(STORY_getNewspaperHeadline(703, kUser, kOther, 0, 2).c_str(),
              headline(12802, kUser, kOther));
    STORY_setNewspaperState(STORY_NEWSPAPER_FIRED_STATE);
    EXPECT_EQ(STORY_getNewspaperHeadline(703, kUser, kOther, 0, 2).c_str(),
              headline(12900, kUser, kOther));
    EXPECT_EQ(count("highscores"), 0) << "a headline banks nothing";
    StoryScrapbookEntry entry;
    STORY_getScrapbookEntry(&entry, 703);
    EXPECT_EQ(count("highscores"), 0) << "nor does the scrapbook";
    StoryNewspaperPage page;
    // Only this call writes a high score. It may be repeated while the page is shown, so the
    // second call must not add another row.
    STORY_getCurrentNewspaper(0, &page);
    EXPECT_EQ(page.title.c_str(), headline(12900, kUser, kOther));
    EXPECT_EQ(count("highscores"), 1);
    STORY_getCurrentNewspaper(0, &page);
    EXPECT_EQ(count("highscores"), 1) << "recorded once";
}

TEST_F(StoryNewspaper, TheTransferHeadlineNamesOnlyThePlayersThatMoved) {
    std::vector<std::pair<int, std::string>> players;
    // The limit of 3 gives three different players: two to be bought and one to be sold.
    STORYDB_forEach(
        STORYDB_GAME, "players", nullptr,
        [&](const DB::Row& r) {
            players.push_back({r.getInt("playerid"), r.getString("surname").c_str()});
        },
        3);
    ASSERT_EQ(players.size(), 3u);
    const std::string club = LANG_getTeamName(kUser).c_str();
    // Records a move under event 700, ahead of the window 704 whose headline is asked for.
    auto move = [](int player, int from, int to) {
        ASSERT_TRUE(STORYDB_insert(STORYDB_STORY, "transferredplayers", "playerid", player,
                                   {{"eventid", 700}, {"oldteamid", from}, {"newteamid", to}}));
    };
    // The return type has to be spelled out. The chain ends in a pointer into a temporary string,
    // and without the type the lambda would return that pointer after the string is gone.
    auto expected = [&](int id, const std::string& a, const std::string& b) -> std::string {
        return SYSTEM::STRINGFORMAT(LANG_getManager()->getText(id))
            .ArgText(club.c_str())
            .ArgText(a.c_str())
            .ArgText(b.c_str())
            .Result()
            .c_str();
    };
    // Nobody bought or sold, one player bought: the headline names no one who did not come.
    EXPECT_EQ(STORY_getTransferHeadline(704).c_str(), expected(12805, "", ""));
    move(players[0].first, kOther, kUser);
    EXPECT_EQ(STORY_getTransferHeadline(704).c_str(), expected(12804, players[0].second, ""));
    // Two bought and one sold: both buys, and the sale's own line.
    move(players[1].first, kOther, kUser);
    move(players[2].first, kUser, kOther);
    // The number of players bought picks the headline: 12803 for two, 12804 for one, 12805 for
    // none. A sale does not count towards it but adds its own text after a semicolon.
    EXPECT_EQ(STORY_getTransferHeadline(704).c_str(),
              expected(12803, players[0].second, players[1].second) + "; " +
                  SYSTEM::STRINGFORMAT(LANG_getManager()->getText(12806))
                      .ArgText(players[2].second.c_str())
                      .Result()
                      .c_str());
    SYSTEM::STRING date, title;
    STORY_getTransferNewspaper(704, &date, &title);
    EXPECT_EQ(std::string(date.c_str()), STORY_formatEventDate(704).c_str());
    StoryScrapbookEntry entry;
    // The scrapbook shows the same title as the page. A high score of -1 stands for none, which
    // keeps it apart from a stored score of 0.
    STORY_getScrapbookEntry(&entry, 704);
    EXPECT_EQ(std::string(entry.title.c_str()), title.c_str());
    EXPECT_EQ(entry.highScore, -1);
    EXPECT_EQ(entry.homeTeamId, 0) << "a transfer page has no match";
}

TEST_F(StoryNewspaper, AStoredResultsPageAndScrapbookEntry) {
    storeGame(701, kUser, kOther, 2, 1);
    // The high score is stored directly, without a bonus being worked out, so the entry can only
    // have read it from the table.
    ASSERT_TRUE(STORYDB_insert(STORYDB_STORY, "highscores", "eventid", 701, {{"highscore", 450}}));
    StoryScrapbookEntry entry;
    STORY_getScrapbookEntry(&entry, 701);
    EXPECT_EQ(std::string(entry.homeName.c_str()), LANG_getTeamShortName(kUser).c_str());
    EXPECT_EQ(std::string(entry.awayName.c_str()), LANG_getTeamShortName(kOther).c_str());
    EXPECT_EQ(std::string(entry.homeScore.c_str()), "2");
    EXPECT_EQ(std::string(entry.awayScore.c_str()), "1");
    EXPECT_EQ(std::string(entry.date.c_str()), STORY_formatEventDate(701).c_str());
    EXPECT_EQ(entry.title.c_str(), headline(12800, kUser, kOther));
    EXPECT_EQ(std::string(entry.eventName.c_str()), text(13010));
    EXPECT_EQ(entry.highScore, 450);
    // The number shown is the event id divided by ten with the rest dropped: 701 gives 70.
    EXPECT_EQ(entry.eventNumber, 70);
    EXPECT_EQ(entry.eventId, 701);
    EXPECT_EQ(entry.leagueFlag, 0);
    // Capturing starts just before the call. Event 702 has no stored game, so the call must fail
    // and name the event in its message.
    story_test::StderrCapture err;
    StoryNewspaperPage page;
    EXPECT_FALSE(STORY_getPlayedNewspaper(702, &page));
    EXPECT_NE(err.text().find("event 702"), std::string::npos);
}

// The swap reaches both the order of the list and the numbers shown. Event 110 is normally number
// 11 and comes first; in leagues 16 and 19 it is number 12 and comes after event 120.
TEST_F(StoryNewspaper, LeaguesSixteenAndNineteenSwapEventsOneHundredTenAndOneHundredTwenty) {
    storeGame(110, kUser, 1, 1, 0);
    storeGame(120, 2, kUser, 0, 0);
    STORY_state().currentEvent = 130;
    const struct {
        int league;
        std::vector<int> listed;
        int number110, number120;
    } cases[] = {
        {13, {110, 120}, 11, 12},
        {16, {120, 110}, 12, 11},
        {19, {120, 110}, 12, 11},
    };
    // The stored games stay the same for all cases and only the league changes, so any difference
    // in the lists comes from the league.
    for (const auto& c : cases) {
        STORY_state().league = c.league;
        int ids[STORY_EVENT_LIST_MAX];
        const int n = STORY_getScrapbookEvents(ids, STORY_EVENT_LIST_MAX, 3);
        EXPECT_EQ(std::vector<int>(ids, ids + n), c.listed) << c.league;
        StoryScrapbookEntry entry;
        STORY_getScrapbookEntry(&entry, 110);
        EXPECT_EQ(entry.eventNumber, c.number110) << c.league;
        EXPECT_EQ(entry.leagueFlag, 1) << c.league;
        STORY_getScrapbookEntry(&entry, 120);
        EXPECT_EQ(entry.eventNumber, c.number120) << c.league;
    }
}

TEST_F(StoryNewspaper, TheScrapbookListsPlayedEventsAndTheTransferWindowsThatFollowedThem) {
    storeGame(10, kUser, kOther, 1, 0);
    storeGame(20, kUser, kOther, 2, 0);
    STORY_state().currentEvent = 40;
    // The window that follows event 20 may be either of two events, so the expected lists use the
    // one the transfer code names.
    const int window = TRANSFER_getFollowUpEvent(20);
    ASSERT_TRUE(window == 30 || window == 31) << window;
    int ids[STORY_EVENT_LIST_MAX];
    int n = STORY_getScrapbookEvents(ids, STORY_EVENT_LIST_MAX, 1);
    // Only two games were stored. The window is listed because it follows event 20 and lies before
    // the current event 40.
    EXPECT_EQ(std::vector<int>(ids, ids + n), (std::vector<int>{10, 20, window}));
    n = STORY_getPlayedEvents(ids, STORY_EVENT_LIST_MAX);
    EXPECT_EQ(std::vector<int>(ids, ids + n), (std::vector<int>{10, 20, window}));
    EXPECT_EQ(STORY_getScrapbookEvents(ids, STORY_EVENT_LIST_MAX, 2), 0);
    // A list with room for two keeps two and says what it left out.
    story_test::StderrCapture err;
    // The limit is the room in the caller's array: three events are due, two are written and the
    // count returned is what was written.
    EXPECT_EQ(STORY_getPlayedEvents(ids, 2), 2);
    EXPECT_NE(err.text().find("holds 2"), std::string::npos);
}

TEST_F(StoryNewspaper, AfterBeingFiredTheCurrentEventIsInTheScrapbook) {
    storeGame(10, kUser, kOther, 1, 0);
    storeGame(703, kUser, kOther, 0, 1);
    STORY_state().currentEvent = 703;
    STORY_game().homeTeam = kUser;
    STORY_game().awayTeam = kOther;
    // The user is at home and side 1 won, which makes event 703 fire.
    AI::STATS_get().winningSide = 1;
    ASSERT_TRUE(STORY_isEventFired(703));
    int ids[STORY_EVENT_LIST_MAX];
    const int n = STORY_getScrapbookEvents(ids, STORY_EVENT_LIST_MAX, 1);
    // Fatal, because the next line reads the last entry and an empty list has none.
    ASSERT_GT(n, 0);
    EXPECT_EQ(ids[n - 1], 703);
    // Not fired: the current event is not listed yet.
    AI::STATS_get().winningSide = 0;
    // The stored 0-1 is still there, but the winner in the match statistics is now the user. The
    // event no longer counts as fired, and the list is shorter by just that event.
    const int m = STORY_getScrapbookEvents(ids, STORY_EVENT_LIST_MAX, 1);
    EXPECT_EQ(m, n - 1);
}

} // namespace story_newspaper_test
