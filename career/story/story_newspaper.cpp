#include "career/story/story_newspaper.h"

#include <cstdio>
#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_calendar.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_messages.h"
#include "career/transfer/transfer_events.h"
#include "career/transfer/transfer_lists.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"

namespace story_newspaper_detail {

int gState = 0;
// The line a transfer window's headline adds for the player sold ("{0} on his way").
constexpr int kSoldLineText = 12806;

SYSTEM::STRING text(int id) {
    LanguageManager* lang = LANG_getManager();
    return lang ? lang->getText(id) : SYSTEM::STRING();
}

int eventField(int eventId, const char* field) {
    return STORYDB_readInt(STORYDB_STORY, "storyevents", "id", eventId, field);
}

bool isLeagueGameType(int gameType) {
    return gameType >= 12 && gameType <= 26;
}

SYSTEM::STRING decimal(int value) {
    return SYSTEM::STRING(std::to_string(value).c_str());
}

// The surname a player's record carries ("playerwrite", else "players"); empty for none.
SYSTEM::STRING surnameOf(int playerId) {
    SYSTEM::STRING name;
    for (const char* table : {"playerwrite", "players"}) {
        if (STORYDB_readRow(STORYDB_GAME, table, "playerid", playerId,
                            [&](const DB::Row& row) { name = row.getString("surname"); }))
            break;
    }
    return name;
}

bool hasResult(int eventId) {
    const DB::FieldEquals of("eventid", eventId);
    return STORYDB_count(STORYDB_STORY, "storydata", &of) > 0;
}

// Appends the id when the list has room; false (said once per list) when it is full.
struct IdList {
    int* ids;
    int max;
    int count = 0;
    bool full = false;
    void add(int id) {
        if (count < max) {
            ids[count++] = id;
            return;
        }
        if (!full)
            std::fprintf(stderr,
                         "story: the list of played events holds %d ids; event %d and "
                         "later ones are left out\n",
                         max, id);
        full = true;
    }
};

// The events already played, in table order: of one chapter (the transfer outcomes of other
// decades only), or of all chapters (chapter < 0).
int playedEvents(int* ids, int max, int chapter) {
    if (!ids || max <= 0) return 0;
    const int current = STORY_state().currentEvent;
    const int c = STORY_swapLeagueEvent(current);
    const bool includeCurrent = STORY_isEventFired(current) || STORY_isSeasonWon();
    std::vector<int> rows;
    STORYDB_forEach(STORYDB_STORY, "storyevents", nullptr, [&](const DB::Row& row) {
        if (chapter >= 0 && row.getInt("chapter") != chapter) return;
        const int id = row.getInt("id");
        if (id < c || (includeCurrent && id == c)) rows.push_back(id);
    });
    IdList list{ids, max};
    for (int id : rows) {
        const int g = STORY_swapLeagueEvent(id);
        if (hasResult(g)) list.add(g);
        if (!STORY_isTransferMarketEvent(g) || list.count == 0) continue;
        if (chapter >= 0 && g / 10 == c / 10) continue;
        const int last = ids[list.count - 1];
        if (STORY_isTransferMarketEvent(last)) continue;
        const int followUp = TRANSFER_getFollowUpEvent(last);
        // Only a transfer window that exists is listed (1 says none follows).
        if (followUp < c && STORY_isTransferMarketEvent(followUp)) list.add(followUp);
    }
    return list.count;
}

} // namespace story_newspaper_detail

namespace snd = story_newspaper_detail;

void STORY_setNewspaperState(int state) {
    snd::gState = state;
}

int STORY_getNewspaperState() {
    return snd::gState;
}

int STORY_swapLeagueEvent(int eventId) {
    const int league = STORY_state().league;
    if (league != 16 && league != 19) return eventId;
    if (eventId == 110) return 120;
    if (eventId == 120) return 110;
    return eventId;
}

bool STORY_isUserWinScore(int homeScore, int awayScore, int eventId) {
    // Without a stored result (the match just played, not yet recorded) the user's side is the
    // story game's; a missing row never makes him the away side.
    const bool away = snd::hasResult(eventId)                 ? STORY_wasUserAwayInEvent(eventId)
                      : eventId == STORY_state().currentEvent ? STORY_isUserTeamAway()
                                                              : false;
    return away ? awayScore > homeScore : homeScore > awayScore;
}

SYSTEM::STRING STORY_getNewspaperHeadline(int eventId, int homeTeamId, int awayTeamId,
                                          int homeScore, int awayScore) {
    const int current = STORY_state().currentEvent;
    const char* field = "losenewspaper";
    if (snd::eventField(eventId, "tienewspaper") != 0) {
        field = homeScore == awayScore                                ? "tienewspaper"
                : STORY_isUserWinScore(homeScore, awayScore, eventId) ? "winnewspaper"
                                                                      : "losenewspaper";
    } else if (eventId < current) {
        // An earlier event's paper follows its score: a lost game is no win.
        field =
            STORY_isUserWinScore(homeScore, awayScore, eventId) ? "winnewspaper" : "losenewspaper";
    } else if (eventId == current) {
        field = STORY_didUserWin() ? "winnewspaper" : "losenewspaper";
    }
    const bool fired = STORY_isEventFired(eventId) && snd::gState == STORY_NEWSPAPER_FIRED_STATE;
    const int id = snd::eventField(eventId, fired ? "firedstringid" : field);
    SYSTEM::STRING first = LANG_getTeamName(homeTeamId);
    SYSTEM::STRING second = LANG_getTeamName(awayTeamId);
    // The user's club comes first whenever it played.
    if (awayTeamId == STORY_state().userTeam) first.swap(second);
    return SYSTEM::STRINGFORMAT(snd::text(id))
        .ArgString(first)
        .ArgString(STORY_state().manager.surname)
        .ArgString(second)
        .Result();
}

SYSTEM::STRING STORY_getTransferHeadline(int eventId) {
    const std::vector<int> bought = TRANSFER_getEventTransfers(eventId, TRANSFER_BOUGHT);
    const std::vector<int> sold = TRANSFER_getEventTransfers(eventId, TRANSFER_SOLD);
    auto nameAt = [](const std::vector<int>& list, size_t i) {
        return i < list.size() ? snd::surnameOf(list[i]) : SYSTEM::STRING();
    };
    // The event's three headlines are the window's with two players bought ("winnewspaper"), with
    // one ("tienewspaper") and with none ("losenewspaper"), so that no headline names a player
    // who did not come; a player sold adds his own line.
    const char* field = bought.size() >= 2   ? "winnewspaper"
                        : bought.size() == 1 ? "tienewspaper"
                                             : "losenewspaper";
    int textId = snd::eventField(eventId, field);
    if (textId == 0) textId = snd::eventField(eventId, "winnewspaper");
    SYSTEM::STRING headline = SYSTEM::STRINGFORMAT(snd::text(textId))
                                  .ArgString(LANG_getTeamName(STORY_state().userTeam))
                                  .ArgString(nameAt(bought, 0))
                                  .ArgString(nameAt(bought, 1))
                                  .ArgString(nameAt(sold, 0))
                                  .Result();
    if (!sold.empty() && snd::text(snd::kSoldLineText).Length() > 0) {
        headline.AppendText("; ");
        headline.Append(SYSTEM::STRINGFORMAT(snd::text(snd::kSoldLineText))
                            .ArgString(nameAt(sold, 0))
                            .Result());
    }
    return headline;
}

bool STORY_getPlayedNewspaper(int eventId, StoryNewspaperPage* page) {
    if (!page) return false;
    *page = StoryNewspaperPage();
    int home = 0, away = 0, homeScore = 0, awayScore = 0;
    if (!STORYDB_readRow(STORYDB_STORY, "storydata", "eventid", eventId, [&](const DB::Row& row) {
            home = row.getInt("hometeamid");
            away = row.getInt("awayteamid");
            homeScore = row.getInt("homescore");
            awayScore = row.getInt("awayscore");
        })) {
        std::fprintf(stderr, "story: event %d has no stored result; no newspaper page\n", eventId);
        return false;
    }
    page->homeTeamId = home;
    page->awayTeamId = away;
    page->homeName = LANG_getTeamShortName(home);
    page->awayName = LANG_getTeamShortName(away);
    page->homeScore = snd::decimal(homeScore);
    page->awayScore = snd::decimal(awayScore);
    page->leagueFlag = snd::isLeagueGameType(snd::eventField(eventId, "gametype")) ? 1 : 0;
    page->date = STORY_formatEventDate(eventId);
    page->title = STORY_getNewspaperHeadline(eventId, home, away, homeScore, awayScore);
    return true;
}

void STORY_getCurrentNewspaper(int /*ignoredEventId*/, StoryNewspaperPage* page) {
    if (!page) return;
    const StoryGame& g = STORY_game();
    const int event = STORY_state().currentEvent;
    *page = StoryNewspaperPage();
    page->homeTeamId = g.homeTeam;
    page->awayTeamId = g.awayTeam;
    page->homeName = LANG_getTeamShortName(g.homeTeam);
    page->awayName = LANG_getTeamShortName(g.awayTeam);
    page->homeScore = snd::decimal(g.finalHomeGoals);
    page->awayScore = snd::decimal(g.finalAwayGoals);
    page->leagueFlag = snd::isLeagueGameType(g.gameType) ? 1 : 0;
    page->date = STORY_formatEventDate(event);
    page->title = STORY_getNewspaperHeadline(event, g.homeTeam, g.awayTeam, g.finalHomeGoals,
                                             g.finalAwayGoals);
    // The fired manager's page is the last of his story: his bonus of this match is recorded
    // (once; recording again changes nothing).
    if (snd::gState == STORY_NEWSPAPER_FIRED_STATE && STORY_isEventFired(event))
        STORY_bankFiredBonus();
}

void STORY_getTransferNewspaper(int eventId, SYSTEM::STRING* date, SYSTEM::STRING* title) {
    if (date) *date = STORY_formatEventDate(eventId);
    if (title) *title = STORY_getTransferHeadline(eventId);
}

void STORY_getScrapbookEntry(StoryScrapbookEntry* entry, int eventId) {
    if (!entry) return;
    *entry = StoryScrapbookEntry();
    int best = -1;
    STORYDB_readRow(STORYDB_STORY, "highscores", "eventid", eventId,
                    [&](const DB::Row& row) { best = row.getInt("highscore"); });
    entry->highScore = best;
    entry->eventNumber = STORY_swapLeagueEvent(eventId) / 10;
    // The event's name as the pre-match screen shows it (the field holds a text id).
    entry->eventName = snd::text(snd::eventField(eventId, "eventname"));
    entry->eventId = eventId;
    if (STORY_isTransferMarketEvent(eventId)) {
        STORY_getTransferNewspaper(eventId, &entry->date, &entry->title);
        return;
    }
    StoryNewspaperPage page;
    STORY_getPlayedNewspaper(eventId, &page);
    entry->homeName = page.homeName;
    entry->homeScore = page.homeScore;
    entry->awayName = page.awayName;
    entry->awayScore = page.awayScore;
    entry->date = page.date;
    entry->title = page.title;
    entry->homeTeamId = page.homeTeamId;
    entry->awayTeamId = page.awayTeamId;
    entry->leagueFlag = page.leagueFlag;
}

int STORY_getScrapbookEvents(int* ids, int max, int chapter) {
    return snd::playedEvents(ids, max, chapter < 0 ? 0 : chapter);
}

int STORY_getPlayedEvents(int* ids, int max) {
    return snd::playedEvents(ids, max, -1);
}
