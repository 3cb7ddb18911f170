// The tournament result screens: a group's or league's standings table, the groups of a stage,
// the teams of a group, the user's league progress, a squad's season statistics, the draw of the
// first stage's teams into their slots, the knockout stages with their fixtures, scores,
// aggregates and shoot-outs, and the list of games played since the last visit.
#pragma once
#include "system/string.h"

#include <vector>

class GuiResultHandle;

void GuiGetTournamentTable(GuiResultHandle& result, int stageGroupId);
void GuiGetTournamentGroups(GuiResultHandle& result, int stageId);
int GuiGetUserTournamentGroup(int stageGroupId);
void GuiGetTeamsInGroup(GuiResultHandle& result, int stageGroupId);
void GuiSetTournamentLeagueProgressVar();
void GuiRandomizeTeamsInFirstStage();
void GuiGetPlayerStats(GuiResultHandle& result, int teamId);

// The Victors League's draw into 8 groups of 4 that keeps teams of one league apart (league 76
// exempt). Both lists are replaced, group by group, by the draw: every team comes back once.
// Where a team's league already sits in every open group it joins one of them all the same;
// more than 32 teams fill a further round of groups, and groups left short at the end follow
// the full ones.
void TOURN_seededGroupDraw(std::vector<int>* teams, std::vector<int>* leagues);

int GuiGetNumKnockoutStages();
void GuiGetKnockoutFixtures(GuiResultHandle& result, int stageIndex, int tournamentId);
void GuiGetKnockoutFixtureTextList(GuiResultHandle& result, int stageIndex, int tournamentId);
void GuiTournamentCmnGetGameResults(GuiResultHandle& result);

// The stage id of a knockout stage by its index (0 the final, 1 the third-place game, 2 the
// semi-finals, ...) in a tournament; -1 for either means the current one. -1 when the
// tournament has no such stage.
int TOURN_resolveKnockoutStage(int tournamentId, int stageIndex);
SYSTEM::STRING TOURN_getStageName(int stageId, int stageIndex);
// The fixture's shoot-out as text 1041 and the side that won it (1 away, 0 home); empty and -1
// when it was not played or had no shoot-out.
SYSTEM::STRING TOURN_getPenaltyText(int gameNumber, int* side);
// "penaltyKickScore", "aggregateScore", "penaltyKickSide", "aggregateSide" of the fixture, as
// plain properties (element -1) or as elements.
void TOURN_writeTieInfo(int gameNumber, GuiResultHandle& result, int element);
SYSTEM::STRING TOURN_formatFixtureText(const SYSTEM::STRING& homeName, int homeScore, int awayScore,
                                       const SYSTEM::STRING& awayName,
                                       const SYSTEM::STRING& penaltyText, int penaltySide);
