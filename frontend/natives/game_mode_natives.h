// The front end's game mode (friendly, tournament, home-and-away tie), the one active tournament
// every tournament screen and the game flow reach, the record of the last tournament game, the
// flow hooks a tournament installs, and the small natives that read or set them.
#pragma once
#include "career/tournament/tournament_service.h" // GUI::getTournament, the active tournament

namespace Tournaments {
class Tournament;
struct TournamentGame;
} // namespace Tournaments

namespace GUI {
// 0 none (friendly play), 1 tournament, 3 home-and-away tie (2, a league season, is set by the
// game flow's season). Kept in "OPTIONS/GAMEMODE", where the rest of the game reads it.
int getGameMode();
// Mode 3 starts a tie at its first leg; any other mode leaves the first-leg flag as it was.
void setGameMode(int mode);
Tournaments::TournamentGame& getLastTournamentGame();
// The game number the last tournament game record held before it was last overwritten (-1).
int getPreviousTournamentGameNumber();
// The first leg of the tie has been recorded (set by the game flow's tie hook).
bool isFirstLegRecorded();
void setFirstLegRecorded(bool recorded);
bool isHomeAwayFlagSet();
// Copies the tournament's current game into the last-game record (the tournament hook's end of
// a fixture), keeping the game number the record held before.
void recordLastTournamentGame();
} // namespace GUI

// What the natives ask of the game flow's hook objects, which live above the front end: the flow
// installs them at start. A selector that is not installed is refused loudly.
struct GuiFlowHookSelectors {
    // Makes the home-and-away tie's hooks current.
    void (*homeAway)() = nullptr;
    // Makes the default hooks current.
    void (*resetToDefault)() = nullptr;
    // Makes the match summary's hooks current (the season story's matches return to it).
    void (*matchSummary)() = nullptr;
    // Makes the tournament's hooks current.
    void (*tournament)() = nullptr;
    // The current hooks' result of a fixture and its end (the tournament's hooks record them).
    void (*setResult)(int homeGoals, int awayGoals) = nullptr;
    void (*fixtureFinished)(int played) = nullptr;
};
void GUI_setFlowHookSelectors(const GuiFlowHookSelectors& selectors);
const GuiFlowHookSelectors& GUI_flowHookSelectors();

// "TIEMODE": 1 for 1 and 2, 0 for 4, 2 for anything else (absent included).
int TOURN_getTieModeKind();
// Shuffles the ids in place: for each place k from 1 on, a 15-bit random number modulo k + 1
// picks the place to exchange with.
void TOURN_shuffleIds(int* first, int* last);

// Back to the start-up state: mode 0, no tie, an empty last game (tests).
void GUI_resetGameMode();

bool GuiTournamentIsActive();
bool GuiVictorsLeagueIsActive();
bool GuiHomeAwayIsActive();
void GuiSetHomeAwayGameMode();
void GuiResetGameMode();
void GuiSetHomeAwayFlowHooks();
void GuiSetAwayGoalRule(int rule);
int GuiGetCurrentKnockoutStage();
bool GuiInFinalVictorsLeagueGame();
bool GuiCurrentGameIsInternational();
