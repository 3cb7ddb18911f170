// The season story's event engine: a new story, loading the current event (its teams,
// objectives and settings), replaying an earlier event as a detour, the tests that decide what
// follows a story game (fired, story points, the tie result, the won season, the objectives)
// and the small getters of the screens and the commentary.
#pragma once
#include "system/string.h"

// One open objective as the match and the screens see it.
struct StoryOpenObjective {
    int objectiveId;
    int playerId;
    unsigned char met;
};

// A new story of the league for the user's club: the game database's squads and the previous
// story's team slots back to their files, the difficulty, event 10, the owner, the start stamp
// (the core timer), the half length kept; then the season loaded, its team slots assigned and
// the first event loaded. False, with the reason on the standard error, when the league's season
// cannot be loaded.
bool STORY_startNew(int leagueId, int userTeam);
// The same with a given start stamp (its bit 4 picks the alternate teams of the further slots).
bool STORY_startNewWithStamp(int leagueId, int userTeam, int startStamp);

// The current event's objectives, with their players chosen (and kept unless on a detour).
void STORY_loadEventObjectives();
void STORY_loadEventRadio(int eventId);
// Story game teams, objectives, settings: the current event as a whole.
void STORY_loadEvent();

// Hands the record of the current event's match (event, game type, sides, group, open
// objectives, the newest stored result) to the match and the screens that read it.
void STORY_handOverMatchRecord();

// Plays an earlier event again without changing the story's history; the next advance returns.
void STORY_replayEvent(int eventId);

bool STORY_isEventFired(int eventId);
bool STORY_isCurrentEventFired();
bool STORY_canCurrentEventFire();
void STORY_getStoryPoints(int* chapterPoints, int* leaguePoints);
bool STORY_isPointsConditionMet(int condition);
// The tie-result branch: k 0 the first-leg kind, 1 the second-leg kind, anything else nothing.
void STORY_branchOnGameResult(int gameType, int secondLeg);
bool STORY_isEventWonByResult();
bool STORY_isSeasonWon();
// Whether the objective holds now (in a match) or held (after it). An objective kind the story
// does not know is never met, and said once on the standard error.
bool STORY_isObjectiveMet(int objectiveId, int playerId);
// The open (primary) objectives in table order, up to max entries; their number.
int STORY_getOpenObjectives(StoryOpenObjective* out, int max);

int STORY_getCurrentChapter();
int STORY_getCurrentChapterNumber();
int STORY_getEventGameTypeOf(int eventId);
// One field of the event's "storyevents" row; 0 when the story has no such event.
int STORY_getEventField(int eventId, const char* field);
bool STORY_isTransferMarketEvent(int eventId);
bool STORY_isCurrentTransferMarketEvent();
// The localized name of the current game type.
SYSTEM::STRING STORY_getGameTypeText();
int STORY_getPlayedGameCount();
int STORY_getLastUserScore();
int STORY_getLastOpponentScore();
int STORY_getLastSaves();
int STORY_getLastShots();
int STORY_getNewInjuryCount();
int STORY_getLastRedCardCount();
int STORY_getTotalHighScore();
int STORY_getTotalBonus();
