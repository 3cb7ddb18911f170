// What the tournament result screens and the career screens ask of the active tournament beyond
// the tournament natives' own queries: the user's team, whether a stage is a league or group
// stage, the slots by ranking and the date of a game as the screens show it. They read the
// tournament's tables as they stand: a native brings them up to date from the game database first
// (GUI::getTournament).
#pragma once
#include "frontend/natives/tournament_natives.h"
#include "system/string.h"

#include <vector>

class GuiResultHandle;

// The "team_id" of the first "team_manager" row; 0 when there is none.
int TOURN_getUserTeamId();
bool TOURN_isLeagueOrGroupStage(int stageGroupId);
// The slot rows (indexes into the tournament's slots) by ranking, highest first; equal rankings
// keep their order.
std::vector<int> TOURN_slotsByRanking(std::vector<int> slotRows);
// Localized text 147 with the month's name (text 148 + month), the day and the year of the
// game's day.
SYSTEM::STRING TOURN_formatGameDate(int gameNumber);
