// The story's calendar: the date slot of each event in the season's "storygames", the dates and
// their text, the days between games, and the texts of the chapter-transition screen.
#pragma once
#include "gamedb/record_helpers.h" // GameDate
#include "system/string.h"

// The event whose "storygames" row gives this event's date. Events decided by the league
// (branch code 37) share their slots: the k-th of them in table order takes the k-th slot.
int STORY_getScheduleEventId(int eventId);
// The date of the event's slot (day 0 when the season has no such row).
GameDate STORY_getEventDate(int eventId);
GameDate STORY_getCurrentEventDate();
// Text 147 with the month's name (text 148 + month), the day and the year.
SYSTEM::STRING STORY_formatEventDate(int eventId);
// Days between the two latest scheduled games up to the current event's decade; 0 with fewer
// than two.
int STORY_getDaysSinceLastGame();

struct StoryChapterTransition {
    SYSTEM::STRING chapterNumber, chapterTitle, eventTitle, eventNumber, eventDate;
    unsigned char changed = 1;
};
StoryChapterTransition STORY_getChapterTransition();
