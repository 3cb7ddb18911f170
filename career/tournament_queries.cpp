#include "career/tournament_queries.h"

// Least form until the tournament and the season story are built: no career, no active
// tournament, no story event.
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

int STORY_getEventGameType() {
    return 0;
}
int STORY_getCurrentEventType() {
    return 0;
}
void STORY_getLegScores(int* first, int* second) {
    if (first) *first = -1;
    if (second) *second = -1;
}
