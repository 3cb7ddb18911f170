// What the game database's services ask of career, story and tournaments: the active
// tournament's current game and the season story's current event.
#pragma once

// Whether a career is active (never, in this game).
bool GuiCareerIsActive();

// The active tournament; false / 0 while there is none.
bool TOURNAMENT_isActive();
bool TOURNAMENT_isKnockoutGame();
bool TOURNAMENT_isGroupGame();
bool TOURNAMENT_isFinalGame();
bool TOURNAMENT_isLargeKnockoutStage();
// 2, 3 or 4 for a knockout stage of two-team groups with that round value, else 0.
int TOURNAMENT_knockoutRoundValue();
// The current "rtsg" code and game number.
int TOURNAMENT_currentCode();
int TOURNAMENT_currentGameNumber();

// The season story's current event: its game type, its event type and the two stored leg
// scores (negative when unknown).
int STORY_getEventGameType();
int STORY_getCurrentEventType();
void STORY_getLegScores(int* first, int* second);
