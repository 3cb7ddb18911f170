// Squad selection: the rules that keep a team's "teamplayerlinks" rows playable: who is
// available, the match squad of 18, a line-up chosen from scratch by formation, fitting the
// starters to the formation's roles, unique jersey numbers, set-piece takers and captain.
#pragma once

enum : int {
    SQUAD_MATCH_SIZE = 18,
    SQUAD_CANDIDATES = 30, // only the first 30 rows of a candidate list are ever considered
    SQUAD_POSITION_BENCH = 32,
    SQUAD_POSITION_NONE = 33,
};

namespace DB {
class ResultSet;
}

namespace AI {
enum : int { FORMATION_MAX_ROLES = 10 };
// The outfield roles of a formation as squad selection fills them.
struct SquadFormation {
    int outfieldRoles;
    int rolePositions[FORMATION_MAX_ROLES]; // position code of outfield role k+1
};
} // namespace AI

// What squad selection asks of team AI's formations and positions. Team AI installs it at
// start-up; until then no formation has outfield roles and every cost is 0.
struct SquadRoleHooks {
    // The roles of the formation at a list index.
    const AI::SquadFormation* (*formation)(int index);
    // 0 when a equals b, else the distance between the lines of the two positions.
    int (*lineCost)(int a, int b);
    // Non-negative cost of playing a player of the preferred position in the role.
    int (*fitCost)(int role, int preferred, int a, int b, int c, int d, int e);
};
// Installs the queries (null: the neutral ones).
void SQUAD_setRoleHooks(const SquadRoleHooks* hooks);

// True when the player has no "playerstats" row, or has no red card and no injury days.
bool SQUAD_isPlayerAvailable(int playerId);
// True when the team's available players are fewer than 11 + the bench size, or fewer than 10
// of them are outfield players by preference.
bool SQUAD_isShortOfPlayers(int teamId);
// The 18 player ids of the team's match squad: index 0 the goalkeeper, 1-10 the outfield
// starters in formation-role order, 11-17 the bench; 0 for an empty place (a team with fewer
// players leaves places empty rather than naming a player twice). True when a starter had to be
// replaced.
bool SQUAD_getMatchSquad(int teamId, int* outIds);
// An eleven from the team's players outside the squad (position 32 or more).
void SQUAD_getReserveLineup(int teamId, int* outIds);
// Rewrites the "position" of every link of the team: a keeper, the formation's ten roles and a
// bench of seven; the others 33.
void SQUAD_chooseLineup(int teamId);
// Reassigns the starters' positions to the formation's roles at the least total cost.
void SQUAD_fitStartersToFormation(int teamId);
// True when every outfield starter (position 1-31) stands in a role of the team's formation, no
// role taken twice: the line-up then reads as the formation it plays.
bool SQUAD_startersStandInFormation(int teamId);
// Gives every player who shares his number with another link of the team the next free number;
// the better-rated player of a clash keeps the number.
void SQUAD_assignJerseyNumbers(int teamId);
// Replaces the corner, penalty and free-kick takers who are not starters of the team by the
// starter with the best "shotaccuracy".
void SQUAD_chooseSetPieceTakers(int teamId);
// When the captain is not a player of the team, the best-rated player becomes captain.
void SQUAD_chooseCaptain(int teamId);

// Selection penalties of the first 30 rows in the given order (lower is better; 9999 beyond).
void SQUAD_computeSelectionPenalties(const DB::ResultSet* rows, const int* order, int count,
                                     int* outPenalties);
