// What squad selection asks of team AI: the outfield roles of a formation by list index and the
// costs of playing a player of one position code in another.
#pragma once
#include "gamedb/squad_selection.h"

namespace AI {

// The roles of the formation at a list index (clamped to the list); without formation data, one of
// five common shapes.
const SquadFormation* SQUAD_getFormation(int index);
int SQUAD_getFormationCount();
// 0 when a equals b, else the distance between the lines of the two positions.
int POSITION_getLineCost(int a, int b);
// Non-negative cost of playing a player of the preferred position in the role (ranking only).
int POSITION_getFitCost(int role, int preferred, int a = -1, int b = 0, int c = 0, int d = 0,
                        int e = 0);

} // namespace AI
