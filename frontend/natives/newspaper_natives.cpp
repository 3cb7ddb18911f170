#include "frontend/natives/newspaper_natives.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "career/story/story_calendar.h"
#include "career/story/story_db.h"
#include "career/tournament_queries.h"
#include "frontend/native_table.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/small_helpers.h"
#include "system/data_paths.h"

namespace newspaper_detail {

// The scrapbook's papers: process-wide, set and read by the scrapbook screen.
int gScrapbookPaper = 0;
int gScrapbookDefaultPaper = 0;

} // namespace newspaper_detail

void GUI_resetNewspaperState() {
    newspaper_detail::gScrapbookPaper = 0;
    newspaper_detail::gScrapbookDefaultPaper = 0;
}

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
    result.Field("event").SetInt(eventId);
    int chapter = 0;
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

void GuiGetMockupList(GuiResultHandle& result) {
    char pattern[1100];
    std::snprintf(pattern, sizeof pattern, "%sdata\\gui\\tMockups\\*",
                  DATAPATH_getFolder(DATAPATH_INSTALL));
    FileFind find;
    if (!FILE_findfirst(pattern, &find)) return;
    int k = 0;
    do {
        const char* name = find.name;
        if (!SYS_wildcardmatch(name, "*_mock.big")) continue;
        // The movie's name: the archive's up to its first ".big", then ".swf".
        const char* big = strcasestr(name, ".big");
        const int stem = big ? int(big - name) : int(std::strlen(name));
        char fileName[300];
        std::snprintf(fileName, sizeof fileName, "tMockups/%.*s.swf", stem, name);
        const char* underscore = std::strchr(name, '_');
        char number[260];
        std::snprintf(number, sizeof number, "%.*s",
                      underscore ? int(underscore - name) : int(std::strlen(name)), name);
        result.Field("fileName", k).SetText(fileName);
        result.Field("fileNumber", k).SetText(number);
        ++k;
    } while (FILE_findnext(&find));
    FILE_findclose(&find);
}

void GuiGetChapterTransition(GuiResultHandle& result) {
    const StoryChapterTransition t = STORY_getChapterTransition();
    result.Field("chapterNumber").SetString(t.chapterNumber);
    result.Field("chapterTitle").SetString(t.chapterTitle);
    result.Field("eventTitle").SetString(t.eventTitle);
    result.Field("eventNumber").SetString(t.eventNumber);
    result.Field("eventDate").SetString(t.eventDate);
    result.Field("hasChapterChanged").SetByte(t.changed);
}
