/*
 * Maps a story event to its row in the season's storygames table and builds dates and screen texts
 * from it. STORY_getScheduleEventId picks the row, STORY_getEventDate reads its date, and the
 * formatting, the day count and the chapter screen start from one of these two. Nothing is stored
 * here: results come from the story database, dates from the season database and the current event
 * from STORY_state.
 */
#include "career/story/story_calendar.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"

namespace story_calendar_detail {

constexpr int kLeagueDecidedCode = 37;

SYSTEM::STRING text(int id) {
    LanguageManager* lang = LANG_getManager();
    return lang ? lang->getText(id) : SYSTEM::STRING();
}

// The last "storydata" row's event; -1 without results.
int lastPlayedEvent() {
    int last = -1;
    STORYDB_forEach(STORYDB_STORY, "storydata", nullptr,
                    [&](const DB::Row& row) { last = row.getInt("eventid"); });
    return last;
}

} // namespace story_calendar_detail

namespace stcal = story_calendar_detail;

int STORY_getScheduleEventId(int eventId) {
    // While the current event is a transfer market the slots are not shared out, and an event
    // keeps its own id.
    if (STORY_getEventField(eventId, "advancebranch") != stcal::kLeagueDecidedCode ||
        STORY_isCurrentTransferMarketEvent())
        return eventId;
    std::vector<int> shared;
    const DB::FieldEquals decided("advancebranch", stcal::kLeagueDecidedCode);
    STORYDB_forEach(STORYDB_STORY, "storyevents", &decided,
                    [&](const DB::Row& row) { shared.push_back(row.getInt("id")); });
    // k counts the other events of this code that are transfer markets or have one result. With
    // ids 30, 40 and 50 and only 30 played, event 50 gets k = 1 and so takes slot 40.
    size_t k = 0;
    for (int other : shared) {
        if (other == eventId) continue;
        const DB::FieldEquals of("eventid", other);
        if (STORY_isTransferMarketEvent(other) ||
            STORYDB_count(STORYDB_STORY, "storydata", &of) == 1)
            ++k;
    }
    // More played siblings than slots cannot name a slot: the event keeps its own.
    return k < shared.size() ? shared[k] : eventId;
}

GameDate STORY_getEventDate(int eventId) {
    const int slot = STORY_getScheduleEventId(eventId);
    int date = 0;
    if (STORYDB_readRow(STORYDB_SEASON, "storygames", "id", slot,
                        [&](const DB::Row& row) { date = row.getInt("date"); }) &&
        date > 0)
        return GameDate{date};
    // An event with no game of its own (a transfer window) takes place after the game before it,
    // or before the first game when it opens the season: never on the calendar's day 0 (14
    // October 1582).
    int before = 0, beforeId = -1, after = 0, afterId = -1;
    // One pass finds the nearest dated row on each side, whatever the table's order. Slot 35 with
    // rows 20, 30 and 40 takes the date of 30; rows with date 0 are passed over.
    STORYDB_forEach(STORYDB_SEASON, "storygames", nullptr, [&](const DB::Row& row) {
        const int id = row.getInt("id"), d = row.getInt("date");
        if (d <= 0) return;
        if (id <= slot && id > beforeId) {
            beforeId = id;
            before = d;
        }
        if (id > slot && (afterId < 0 || id < afterId)) {
            afterId = id;
            after = d;
        }
    });
    return GameDate{beforeId >= 0 ? before : after};
}

GameDate STORY_getCurrentEventDate() {
    return STORY_getEventDate(STORY_state().currentEvent);
}

SYSTEM::STRING STORY_formatEventDate(int eventId) {
    int year = 0, month = 1, day = 1;
    STORY_getEventDate(eventId).toYMD(&year, &month, &day);
    return SYSTEM::STRINGFORMAT(stcal::text(147))
        .ArgString(stcal::text(148 + month))
        .ArgInt(day)
        .ArgInt(year)
        .Result();
}

int STORY_getDaysSinceLastGame() {
    const int s = STORY_getScheduleEventId(STORY_state().currentEvent);
    // Rounds down to the ten: slot 47 gives 40, so rows 41 to 47 are left out.
    const int b = s - s % 10;
    struct Game {
        int id, date;
    };
    std::vector<Game> games;
    const DB::FieldLessEqual upTo("id", b);
    STORYDB_forEach(STORYDB_SEASON, "storygames", &upTo, [&](const DB::Row& row) {
        games.push_back({row.getInt("id"), row.getInt("date")});
    });
    if (games.size() < 2) return 0;
    // Latest means the highest id here, not the latest date, hence the absolute difference below.
    std::stable_sort(games.begin(), games.end(),
                     [](const Game& a, const Game& b) { return a.id > b.id; });
    return std::abs(games[0].date - games[1].date);
}

StoryChapterTransition STORY_getChapterTransition() {
    StoryChapterTransition t;
    const int event = STORY_state().currentEvent;
    const int chapter = STORY_getEventField(event, "chapter");
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, " 0%d", chapter);
    t.chapterNumber = stcal::text(11454);
    t.chapterNumber.AppendText(buffer);
    t.chapterTitle =
        stcal::text(STORYDB_readInt(STORYDB_STORY, "chapter", "chapter", chapter, "titlestringid"));
    t.eventTitle = stcal::text(STORY_getEventField(event, "eventname"));
    // Slots are numbered in tens: slot 70 shows as 07 and slot 120 as 12.
    const int n = STORY_getScheduleEventId(event) / 10;
    std::snprintf(buffer, sizeof buffer, n > 9 ? "%d" : "0%d", n);
    t.eventNumber = buffer;
    t.eventDate = STORY_formatEventDate(event);
    const int last = stcal::lastPlayedEvent();
    // Without any result the chapter counts as changed, so the story's first event gives 1.
    t.changed = last >= 0 && STORY_getEventField(last, "chapter") == chapter ? 0 : 1;
    return t;
}
