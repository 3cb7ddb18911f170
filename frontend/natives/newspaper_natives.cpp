/*
 * Answers the story screens by copying values from the story engine into named fields of a reply
 * handle. Lists go out as indexed fields, and the scrapbook and the bonus message also write a
 * count so that the reader knows where to stop. The only state kept here is the pair of scrapbook
 * event ids in newspaper_detail, which one native sets and another reads back; the other answers
 * are fetched anew at each call. The owner's messages and the bonus message go through
 * writeMessage, so they share the same four field names.
 */
#include "frontend/natives/newspaper_natives.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <strings.h>

#include "career/story/story_calendar.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_messages.h"
#include "career/story/story_newspaper.h"
#include "career/story/story_unlocks.h"
#include "career/story_match.h"
#include "career/tournament_queries.h"
#include "frontend/native_table.h"
#include "frontend/natives/story_natives.h"
#include "frontend/natives/story_table_natives.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/small_helpers.h"
#include "system/data_paths.h"

namespace newspaper_detail {

// The scrapbook's papers: process-wide, set and read by the scrapbook screen.
int gScrapbookPaper = 0;
// Independent of gScrapbookPaper: setting one never changes the other, and only
// GUI_resetNewspaperState touches both.
int gScrapbookDefaultPaper = 0;

} // namespace newspaper_detail

void GUI_resetNewspaperState() {
    newspaper_detail::gScrapbookPaper = 0;
    newspaper_detail::gScrapbookDefaultPaper = 0;
}

// Maps the story game's type to a paper type by closed ranges that do not overlap, so the order of
// the tests does not matter. For example, 17 gives 0, 18 gives 3, 20 gives 1, and 27 or 11 falls
// through to -1.
int GuiGetSecondNewspaperType() {
    const int type = STORY_getEventGameType();
    if (type >= 12 && type <= 17) return 0;
    if (type >= 18 && type <= 19) return 3;
    if (type >= 20 && type <= 26) return 1;
    return -1;
}

void GuiScrapbookOpenThisPaper(int eventId) {
    newspaper_detail::gScrapbookPaper = eventId;
}

int GuiScrapbookGetThisPaper() {
    return newspaper_detail::gScrapbookPaper;
}

void GuiSetNewspaperToDefaultToOnScrapbook(int eventId) {
    newspaper_detail::gScrapbookDefaultPaper = eventId;
}

void GuiGetNewspaperToDefaultToOnScrapbook(GuiResultHandle& result) {
    const int eventId = newspaper_detail::gScrapbookDefaultPaper;
    // Written before the lookup, so the reply carries the event id even when no chapter can be
    // found for it.
    result.Field("event").SetInt(eventId);
    int chapter = 0;
    // The lambda captures chapter by reference and runs on the row that was read; the return value
    // tells a missing row from a chapter that is really 0.
    const bool found =
        STORYDB_readRow(STORYDB_STORY, "storyevents", "id", eventId,
                        [&](const DB::Row& row) { chapter = row.getInt("chapter"); });
    // A paper that names no event has no chapter to open: said, and the chapter left out.
    if (!found) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiGetNewspaperToDefaultToOnScrapbook: event %d is not in the story; "
                      "no chapter\n",
                      eventId);
        return;
    }
    result.Field("chapter").SetInt(chapter);
}

// Lists the matching archives in the order the file search yields them. No count is written, so a
// reader has to stop at the first index without a field.
void GuiGetMockupList(GuiResultHandle& result) {
    char pattern[1100];
    std::snprintf(pattern, sizeof pattern, "%sdata\\gui\\tMockups\\*",
                  DATAPATH_getFolder(DATAPATH_INSTALL));
    FileFind find;
    // With nothing found there is no open search to close, and the reply stays without entries.
    if (!FILE_findfirst(pattern, &find)) return;
    int k = 0;
    do {
        const char* name = find.name;
        // In a do-while loop, continue jumps to the condition, so FILE_findnext still moves on. k
        // is not raised for a skipped file, which keeps the reply's indexes free of gaps.
        if (!SYS_wildcardmatch(name, "*_mock.big")) continue;
        // The movie's name: the archive's up to its first ".big", then ".swf".
        const char* big = strcasestr(name, ".big");
        // For "12_intro_mock.big" the first ".big" starts at 13, so the precision in "%.*s" copies
        // "12_intro_mock" and the movie becomes "tMockups/12_intro_mock.swf". The search ignores
        // case, so ".BIG" is cut off as well.
        const int stem = big ? int(big - name) : int(std::strlen(name));
        char fileName[300];
        std::snprintf(fileName, sizeof fileName, "tMockups/%.*s.swf", stem, name);
        const char* underscore = std::strchr(name, '_');
        char number[260];
        // The number is the text before the first underscore, "12" for "12_intro_mock.big". It
        // stays text, so leading zeros survive and it need not be numeric.
        std::snprintf(number, sizeof number, "%.*s",
                      underscore ? int(underscore - name) : int(std::strlen(name)), name);
        result.Field("fileName", k).SetText(fileName);
        result.Field("fileNumber", k).SetText(number);
        ++k;
    } while (FILE_findnext(&find));
    FILE_findclose(&find);
}

void GuiGetChapterTransition(GuiResultHandle& result) {
    // One copy of the transition is taken and every field is filled from it, so the card's texts
    // and its changed flag belong to the same answer.
    const StoryChapterTransition t = STORY_getChapterTransition();
    result.Field("chapterNumber").SetString(t.chapterNumber);
    result.Field("chapterTitle").SetString(t.chapterTitle);
    result.Field("eventTitle").SetString(t.eventTitle);
    result.Field("eventNumber").SetString(t.eventNumber);
    result.Field("eventDate").SetString(t.eventDate);
    result.Field("hasChapterChanged").SetByte(t.changed);
}

void GuiSetNewspaperState(int state) {
    STORY_setNewspaperState(state);
}

int GuiGetNewspaperState() {
    return STORY_getNewspaperState();
}

// Builds one page from one of three sources: the transfer window, the match just replayed, or the
// event's stored result. The reply has the same fields in each case, so a screen can read them
// without first knowing the kind of page.
void GuiGetNewspaper(GuiResultHandle& result, int eventId) {
    // Asked before the page is fetched, so "isFiredOnThisEvent" gives the state on entry to this
    // call.
    const bool fired = STORY_isEventFired(eventId);
    StoryNewspaperPage page;
    bool transfer = false;
    int homeLogo = 0, awayLogo = 0;
    if (STORY_isTransferMarketEvent(eventId)) {
        transfer = true;
        // Only the date and title are handed over to be filled; the team names and scores keep
        // what a new StoryNewspaperPage holds, and both logos stay 0.
        STORY_getTransferNewspaper(eventId, &page.date, &page.title);
    } else {
        // Straight after a replayed match the paper is that match's, else the event's stored one.
        if (GuiGetSingleRewind() == 1)
            STORY_getCurrentNewspaper(eventId, &page);
        else
            STORY_getPlayedNewspaper(eventId, &page);
        // The logos depend on the team ids just written into the page, so this has to follow the
        // fetch.
        homeLogo = GUI::lookupTeamAssetId(page.homeTeamId);
        awayLogo = GUI::lookupTeamAssetId(page.awayTeamId);
    }
    result.Field("isTransferEvent").SetInt(transfer ? 1 : 0);
    result.Field("eventType").SetInt(0);
    result.Field("homeLogoId").SetInt(homeLogo);
    result.Field("awayLogoId").SetInt(awayLogo);
    result.Field("userTeamLogoId").SetInt(GUI::lookupTeamAssetId(STORY_getUserTeamId()));
    result.Field("homeTeamName").SetString(page.homeName);
    result.Field("awayTeamName").SetString(page.awayName);
    result.Field("homeTeamScore").SetString(page.homeScore);
    result.Field("awayTeamScore").SetString(page.awayScore);
    result.Field("date").SetString(page.date);
    // "victors" needs both a match page and a league flag of exactly 1. A transfer page therefore
    // gives "league_cup" whatever its flag holds.
    result.Field("matchType").SetText(!transfer && page.leagueFlag == 1 ? "victors" : "league_cup");
    result.Field("title").SetString(page.title);
    result.Field("isFiredOnThisEvent").SetByte(fired ? 1 : 0);
}

void GuiGetScrapbook(GuiResultHandle& result, int chapter) {
    // The engine fills at most the room it is given.
    int ids[STORY_EVENT_LIST_MAX] = {};
    int n = STORY_getScrapbookEvents(ids, STORY_EVENT_LIST_MAX, chapter);
    // The count is held to 0..STORY_EVENT_LIST_MAX before it sizes the vector and bounds the
    // loops. A negative count cast to size_t would ask for an enormous allocation, and one above
    // the maximum would read past ids.
    if (n < 0) n = 0;
    if (n > STORY_EVENT_LIST_MAX) n = STORY_EVENT_LIST_MAX;
    result.Field("userTeamId").SetInt(STORY_getUserTeamId());
    std::vector<StoryScrapbookEntry> entries(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        STORY_getScrapbookEntry(&entries[size_t(i)], ids[i]);
    for (int i = 0; i < n; ++i) {
        const StoryScrapbookEntry& e = entries[size_t(i)];
        // Index i names the same event in every field of this loop, so the fields form one row per
        // event in the engine's order.
        result.Field("homeTeam", i).SetString(e.homeName);
        result.Field("homeScore", i).SetString(e.homeScore);
        result.Field("awayTeam", i).SetString(e.awayName);
        result.Field("awayScore", i).SetString(e.awayScore);
        result.Field("date", i).SetString(e.date);
        result.Field("newstitle", i).SetString(e.title);
        result.Field("homeTeamId", i).SetInt(e.homeTeamId);
        result.Field("awayTeamId", i).SetInt(e.awayTeamId);
        // The league flag goes out here as the raw number, whereas GuiGetNewspaper turns it into
        // the "matchType" text.
        result.Field("matchtype", i).SetInt(e.leagueFlag);
        result.Field("eventTitle", i).SetString(e.eventName);
        result.Field("bonus", i).SetInt(e.highScore);
        result.Field("isTransferEvent", i).SetInt(STORY_isTransferMarketEvent(e.eventId) ? 1 : 0);
        result.Field("eventNumber", i).SetInt(e.eventNumber);
        result.Field("eventId", i).SetInt(e.eventId);
    }
    // Written even when the chapter has no events, so an empty scrapbook is an explicit 0.
    result.Field("numEvents").SetInt(n);
}

void GuiIsSeasonWon(GuiResultHandle& result) {
    // The list is built afresh so that its locks are the stored ones.
    const UnlockList* list = UNLOCK_init();
    result.Field("isSeasonWon").SetInt(STORY_isSeasonWon() ? 1 : 0);
    // A null list counts as having nothing locked, which gives 0.
    result.Field("isMoreUnlockables").SetInt(list && list->hasLockedItem() ? 1 : 0);
}

namespace newspaper_detail {

// The front end's reply holds this many bonus lines.
constexpr int kBonusLines = 15;

// The one place that spells the four message field names; the screens read these exact names,
// "subj" included.
void writeMessage(GuiResultHandle& result, const SYSTEM::STRING& to, const SYSTEM::STRING& from,
                  const SYSTEM::STRING& subject, const SYSTEM::STRING& body) {
    result.Field("to").SetString(to);
    result.Field("from").SetString(from);
    result.Field("subj").SetString(subject);
    result.Field("body").SetString(body);
}

void ownerMessage(GuiResultHandle& result, int kind) {
    SYSTEM::STRING to, from, subject, body;
    // The kind selects the engine's message: 1 for GuiGetOwnerMessage, 2 for
    // GuiGetBEBonusObjectiveMessage and 0 for GuiGetBEObjectiveMessage. The four texts are local
    // and are copied out through writeMessage.
    STORY_getOwnerMessage(&to, &from, &subject, &body, kind);
    writeMessage(result, to, from, subject, body);
}

} // namespace newspaper_detail

void GuiGetOwnerMessage(GuiResultHandle& result) {
    newspaper_detail::ownerMessage(result, 1);
}

void GuiGetBEBonusObjectiveMessage(GuiResultHandle& result) {
    newspaper_detail::ownerMessage(result, 2);
}

void GuiGetBEObjectiveMessage(GuiResultHandle& result) {
    newspaper_detail::ownerMessage(result, 0);
}

void GuiGetBonusMessage(GuiResultHandle& result) {
    StoryBonusMessage message;
    STORY_getBonusMessage(&message);
    newspaper_detail::writeMessage(result, message.to, message.from, message.subject,
                                   message.body);
    result.Field("cumulativeBonus").SetInt(message.cumulativeBonus);
    // The smallest of four limits, so neither vector is read past its end and the reply's room is
    // respected. With a line count of 20, 18 values and 17 descriptions, 15 lines are written.
    const int lines = std::min({message.lineCount, newspaper_detail::kBonusLines,
                                int(message.values.size()), int(message.descriptions.size())});
    for (int i = 0; i < lines; ++i) {
        result.Field("reward", i).SetString(message.values[size_t(i)]);
        result.Field("desc", i).SetString(message.descriptions[size_t(i)]);
    }
    // A negative line count makes lines negative: the loop above does not run, and the count is
    // raised to 0 here.
    result.Field("numRewards").SetInt(std::max(lines, 0));
}

void GuiSetWonSeasonTotalPoints() {
    if (STORY_isEventWonByResult()) STORY_addWonSeasonPoints();
}
