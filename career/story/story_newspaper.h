// The story's newspaper pages and scrapbook: the headline of an event chosen by how it went
// (won, drawn, lost, or the manager fired), the page of the match just played or of a stored
// result, the transfer window's page, and the lists of events the scrapbook shows again.
#pragma once
#include "system/string.h"

struct StoryNewspaperPage {
    SYSTEM::STRING homeName, homeScore, awayName, awayScore, date, title;
    int homeTeamId = 0, awayTeamId = 0;
    int leagueFlag = 0; // 1 when the event's game type is a league competition's (12..26)
};

struct StoryScrapbookEntry {
    SYSTEM::STRING homeName, homeScore, awayName, awayScore, date, title;
    int homeTeamId = 0, awayTeamId = 0;
    int leagueFlag = 0;
    SYSTEM::STRING eventName;
    int highScore = -1; // -1 when the event has no high score
    int eventNumber = 0;
    int eventId = 0;
};

enum : int {
    STORY_NEWSPAPER_FIRED_STATE = 3, // the front end's state that shows a fired manager's headline
    STORY_EVENT_LIST_MAX = 50,       // the front end's event arrays
};

// The newspaper state the front end last set (its natives keep it here for the story's code).
void STORY_setNewspaperState(int state);
int STORY_getNewspaperState();

// The league swap of the leagues 16 and 19: events 110 and 120 trade places.
int STORY_swapLeagueEvent(int eventId);

// True when the user's side has the higher score (the away side when he was away in the event).
bool STORY_isUserWinScore(int homeScore, int awayScore, int eventId);
// The event's headline for the result, its placeholders filled (the user's club first whenever
// it played). Shows the fired text in the fired state; banks nothing.
SYSTEM::STRING STORY_getNewspaperHeadline(int eventId, int homeTeamId, int awayTeamId,
                                          int homeScore, int awayScore);
// The transfer window's headline: the club, the first two players bought and the first sold
// (an empty name where there is none).
SYSTEM::STRING STORY_getTransferHeadline(int eventId);
// The page of a stored result (the event's first "storydata" row). False, with the page left
// empty, when the event has no stored result.
bool STORY_getPlayedNewspaper(int eventId, StoryNewspaperPage* page);
// The page of the match just played (the story game block, the current event).
void STORY_getCurrentNewspaper(int ignoredEventId, StoryNewspaperPage* page);
void STORY_getTransferNewspaper(int eventId, SYSTEM::STRING* date, SYSTEM::STRING* title);
void STORY_getScrapbookEntry(StoryScrapbookEntry* entry, int eventId);
// The events of a chapter already played (and the follow-up outcomes of earlier transfer
// windows), at most max ids; their number.
int STORY_getScrapbookEvents(int* ids, int max, int chapter);
// The same over all chapters.
int STORY_getPlayedEvents(int* ids, int max);
