// The career screens: the user's club playing a season as a tournament. Whether games are left or
// fixtures are needed, the user's team, the next game and the last one with the season's record,
// and the weather of the next game.
#pragma once

class GuiResultHandle;

namespace Tournaments {
class Tournament;
}

bool GuiCareerAreGamesLeftInSeason();
bool GuiCareerNeedsScheduling();
// 0 when no club is managed.
int GuiCareerGetTeamId();
void GuiCareerGetCurrentGameInfo(GuiResultHandle& result);
void GuiCareerGetPrevGameInfo(GuiResultHandle& result);
void GuiCareerSetRandomWeather(int stadiumId);

// ---- A career from the menus ----
// The user's club (a team of the league) starts a career: its league's season as the tournament
// being played (game mode 2), scheduled from the season's start, the club the user's, the
// tournament's flow hooks recording each game. 1 when started; 0, with the reason given, for a
// league the game database holds no season of or a club not in it.
int GuiCareerStart(int leagueId, int teamId);
// Generates the season's fixtures when the career has none (after a new season began); true
// when the season is scheduled.
bool GuiCareerScheduleSeason();
// The user's game (the current one) simulated and recorded as a played one is (the others up to
// it must have been played): "homeId", "awayId", "homeName", "awayName", "homegoals",
// "awaygoals", "homePenalties", "awayPenalties". Nothing when no user game is waiting.
void GuiCareerSimulateGame(GuiResultHandle& result);
// The season's end: "seasonNumber", "over" (1 when no game is left), "championId",
// "championName", the user's "place", "played", "won", "drawn", "lost", "goalsFor",
// "goalsAgainst", "points" and "numTeams".
void GuiCareerGetSeasonSummary(GuiResultHandle& result);
// What follows the season's end: the next season begins (its fixtures deleted, the season count
// raised, the table back to nothing) and is scheduled a year on, the summer's days passing for
// every player. The new season's number; 0 when no career runs or the season is not over.
int GuiCareerStartNextSeason();
// Ends the career: the game database's tournament rows back to the file's, game mode 0.
void GuiCareerQuit();

// Every fixture of the tournament being played in which a user team plays (both teams known), in
// the order they are played: "numFixtures", "numPlayed", and per fixture "gameNumber",
// "dateAsString", "stageName", "homeId", "awayId", "homeName", "awayName" (whole names),
// "homeName15", "awayName15", "homeScore", "awayScore" (-1 while unplayed), "result" for the user
// (0 won, 1 lost, 2 drawn, -1 to come), "isNext" (the game waiting to be played) and the tie's
// shoot-out and aggregate texts.
void GuiGetUserFixtures(GuiResultHandle& result);

// The description of the tournament's current game (teams, date, standings or first-leg record,
// stadium, competition); nothing while it has no game.
void TOURN_buildCurrentGameInfo(Tournaments::Tournament& tournament, GuiResultHandle& result);
