#include "career/tournament_queries.h"

#include "career/story_match.h"
#include "gamedb/story_record.h"

// Least form until the tournament is built: no career, no active tournament. The season story's
// answers come from the record of the story match set up, if any.
bool GuiCareerIsActive() {
    return false;
}

bool TOURNAMENT_isActive() {
    return false;
}
bool TOURNAMENT_isKnockoutGame() {
    return false;
}
bool TOURNAMENT_isGroupGame() {
    return false;
}
bool TOURNAMENT_isFinalGame() {
    return false;
}
bool TOURNAMENT_isLargeKnockoutStage() {
    return false;
}
int TOURNAMENT_knockoutRoundValue() {
    return 0;
}
int TOURNAMENT_currentCode() {
    return 0;
}
int TOURNAMENT_currentGameNumber() {
    return 0;
}

// The story's event kind is the game type of its match.
int STORY_getEventGameType() {
    const StoryRecord* r = STORY_getMatchRecord();
    return r ? r->gameType : 0;
}
int STORY_getCurrentEventType() {
    return STORY_getEventGameType();
}
void STORY_getLegScores(int* first, int* second) {
    const StoryRecord* r = STORY_getMatchRecord();
    if (first) *first = r ? r->earlierScores[0] : -1;
    if (second) *second = r ? r->earlierScores[1] : -1;
}
