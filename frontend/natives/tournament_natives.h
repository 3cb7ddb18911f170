// The tournament screens' natives: choosing or building a tournament and starting, ending and
// quitting it; its teams and the random draws; the choice lists, the standings and the coming
// knockout games; the computer's games between the user's ones; and the small tournament
// services other screens and the game flow call (user teams, the stage kind, the winner).
#pragma once
#include <cstdint>

#include "system/string.h"

class GuiCommaList;
class GuiResultHandle;

// ---- Progress between the user's games ----
// Opens a run that simulates the games up to the next game of a user team.
void GuiTournamentCmnStartSimNonUserGames();
// Plays the run's next game; the progress 0-100, 100 (or more) when the run is over.
int GuiTournamentCmnSimNonUserGame();
void GuiTournamentCmnSimNonUserGames();
void GuiTournamentCmnStopSimNonUserGames();
// Simulates the match the team sheet holds with a forced outcome; "homegoals" and "awaygoals".
void GuiTournamentCmnDbgSimGame(GuiResultHandle& result, int outcome);
void GuiTournamentCmnEndCurrentGame(int homeGoals, int awayGoals);
void GuiForfeitMatch();
void GuiNeedToForfeit(GuiResultHandle& result);
void GuiGetHomeAwayResults(GuiResultHandle& result);
void GuiTournamentCmnGetCurrentDate(GuiResultHandle& result);
SYSTEM::STRING GuiGetCurrentStageType();
void GuiGetUserTeamList(GuiResultHandle& result);
// During a match, whether a person plays the side; in the menus, whether one of the user's
// managers holds the team.
bool GuiIsUserTeam(int teamId);

// The current game's stage-group, else that of the first fixture; 0 without fixtures.
int TOURN_getCurrentStageGroup();
// "league_stage", "group_stage" or "ko_stage" ("ko_stage" for a stage with no group).
SYSTEM::STRING TOURN_getStageType(int stageGroupId);
// The tournament being played ("rt" of the first manager; 0 without managers).
int TOURN_getUserTournamentId();
void TOURN_setUserTournamentId(int tournamentId);
// The tournament's winner callback: the user's win, its accomplishment and the end flag.
void TOURN_onTournamentWon(int teamId, int stageGroupId);
int TOURN_getTeamStreak(int teamId);
void TOURN_addContextFlags(uint32_t bits);
uint32_t TOURN_getContextFlags();
// Back to no flags (tests: the word otherwise only accumulates for the program's life).
void TOURN_resetContextFlags();
// 0 goalkeeper, 1 defender (1-8), 2 midfielder (9-25), 3 forward or anything else.
int GUI_getPositionClass(int positionCode);

// ---- Set-up and control ----
void GuiTournSetTournament(int tournamentId);
void GuiStartVictorsLeague();
void GuiStartTournament();
void GuiTournamentQuit();
void GuiTournamentReset();
void GuiResetTournamentType();
int GuiIsEndOfTournament();
bool GuiTournamentIsUserCreated();
void GuiSetTournamentOpt(SYSTEM::STRING kind, const GuiCommaList& options);
void GuiGetCurrentTournamentInfo(GuiResultHandle& result);
void GuiSetCurrentTournamentModeVar();
// The day-advance callback of a started tournament: fatigue recovers, injuries heal.
void TOURN_onDaysPassed(int days);
void TOURN_capHighFatigue();
void TOURN_recoverFatigue(int days);
void TOURN_recoverTeamFatigue(int days, int teamId);
void TOURN_refreshZeroFatigue();
void TOURN_reduceInjuryDays(int days);

// ---- Teams and the random draws ----
void GuiTournGetTournamentTeams(GuiResultHandle& result);
void GuiTournSetTournamentTeams(const GuiCommaList& teamIds);
void GuiSetTournamentUserTeams(const GuiCommaList& teamIds);
void GuiTournamentGetRandomTeams(GuiResultHandle& result, const GuiCommaList& chosen, int wanted);
constexpr int kVictorsLeagueDrawSlots = 32;
// A Victors League draw: slot k takes a team of its pool; every four consecutive slots come
// from four different pools.
void TOURN_pickVictorsLeagueDraw(int out[kVictorsLeagueDrawSlots]);
// The pool (0-11) draw slot k takes from.
int TOURN_victorsLeaguePoolOfSlot(int slot);
// Whether the team is one of the pool's candidates.
bool TOURN_victorsLeaguePoolHolds(int pool, int teamId);

// ---- Choice lists, standings and knockout fixtures ----
void GuiTournamentGetCountries(GuiResultHandle& result);
void GuiTournamentGetTournamentsForCountry(GuiResultHandle& result, int countryId);
void GuiGetTournamentStandings(GuiResultHandle& result);
void GuiGetKoTournamentFixture(GuiResultHandle& result);

// ---- The user tournament's options ----
void GuiGetTournamentOpt(GuiResultHandle& result, SYSTEM::STRING kind);

// Back to the start-up state: no run open, the debug settings and context flags cleared (tests).
void TOURN_resetNativesForTests();
