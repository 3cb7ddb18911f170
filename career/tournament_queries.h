// What the game database's services ask of career, story and tournaments: the active
// tournament's current game and the season story's current event.
#pragma once

struct TournamentFixtureFacts;

// Whether a career is active: a season of the user's club's league (game mode 2) with its game
// loaded.
bool GuiCareerIsActive();

// The active tournament: in a tournament or career (game modes 1 and 2), the process's tournament
// with a game loaded; false / 0 while there is none.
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
// The current game's facts for the team sheet's fixture set-up, when the game is between these
// two teams; false otherwise.
bool TOURNAMENT_fixtureFacts(int homeTeam, int awayTeam, TournamentFixtureFacts* out);

// The season story's current event: its game type, its event type and the two stored leg
// scores (negative when unknown).
int STORY_getEventGameType();
int STORY_getCurrentEventType();
void STORY_getLegScores(int* first, int* second);
