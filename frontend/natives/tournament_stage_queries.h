// What the tournament result screens and the career screens ask of the active tournament: the
// user's team and tournament, the stage of the current game, the kind of a stage, whether a team
// is a user's, the date of a game as the screens show it, and the tournament's context flags for
// the commentary. They read the tournament's tables as they stand: a native brings them up to
// date from the game database first (GUI::getTournament).
#pragma once
#include "system/string.h"

#include <vector>

class GuiResultHandle;

// The "team_id" of the first "team_manager" row; 0 when there is none.
int TOURN_getUserTeamId();
// The "rt" of the first "team_manager" row (the tournament being played); 0 when there is none.
int TOURN_getUserTournamentId();
// The current game's stage-group; without one the stage-group of the first fixture; 0 when there
// are no fixtures.
int TOURN_getCurrentStageGroup();
// "league_stage", "group_stage" (a group of more than two slots) or "ko_stage". A stage with no
// "rtsg" row counts as a knockout stage.
SYSTEM::STRING TOURN_getStageType(int stageGroupId);
bool TOURN_isLeagueOrGroupStage(int stageGroupId);
// The slot rows (indexes into the tournament's slots) by ranking, highest first; equal rankings
// keep their order.
std::vector<int> TOURN_slotsByRanking(std::vector<int> slotRows);
// A team of a "team_manager" row (ids above 0 only).
bool GuiIsUserTeam(int teamId);
// Localized text 147 with the month's name (text 148 + month), the day and the year of the
// game's day.
SYSTEM::STRING TOURN_formatGameDate(int gameNumber);

// One word of flags the commentary reads in tournament play: bits are only ever set.
void TOURN_addContextFlags(unsigned bits);
unsigned TOURN_getContextFlags();
// Back to no flags (a new tournament, tests).
void TOURN_resetContextFlags();
