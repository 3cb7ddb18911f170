// The two team records and the 22 player records behind them: per-match and per-period set-up,
// the per-team tick that refreshes each side's picks (chaser, engager, deepest and most advanced
// player, the player nearest where the ball comes down), its defensive line, attack state and
// offside flag, the three per-player loops of the simulation step and the nearest-player queries.
//
// Directions: a team record's direction is the end it defends (END_POS_Z: its own goal line lies
// at +L/2 and it attacks towards -z). Everything here goes through the helpers below rather than
// testing the word itself.
#pragma once
#include "match/match_player.h"
#include "match/match_state.h"

namespace AI {

constexpr int TEAM_MAX_PLAYERS = 11;
constexpr int ROLE_NONE = 255;      // "skip no role" for the queries
constexpr int ROLE_UNASSIGNED = 34; // role of a player not yet given a formation slot
constexpr float TEAM_NO_DISTANCE = 1e15f;

// The player record i (0..10) of a side's array (null outside).
// Side 0's records then side 1's, in one array (the regions find a record number by address).
MatchPlayer* TEAM_record(int side, int i);
// The record number (side * 11 + i) of a player record by its address; -1 for null or for
// anything that is not one of the 22 records.
int TEAM_recordNumber(const MatchPlayer* player);
// The team record of a player (side 0 for null).
TeamRecord& TEAM_of(const MatchPlayer* player);
// On-pitch player i of a side in roster order, null beyond the count. Inline: the team AI asks
// it for every player in many of its loops, hundreds of times a step.
inline MatchPlayer* TEAM_playerAt(int side, int i) {
    if (side != 0 && side != 1) return nullptr;
    TeamRecord& team = MATCH_team(side);
    if (i < 0 || i >= team.count || i >= TEAM_MAX_PLAYERS) return nullptr;
    return team.players[i];
}

// z of a side's own goal line, and +1 / -1 for the direction it attacks along z.
float TEAM_ownGoalZ(const TeamRecord& team);
inline float TEAM_attackSign(const TeamRecord& team) {
    return END_forwardSign(team.direction);
}
// Where the side's substitutes come on: beside the pitch at its own end.
Vector3 TEAM_entryPoint(const TeamRecord& team);

// Life cycle.
// Zeroes the 22 records and points both teams' rosters at them; installs the queries the ball
// and the match bookkeeping ask of the players. False when a player's body cannot be made.
bool MATCH_createPlayers();
void MATCH_destroyPlayerControllers();
void TEAM_initForMatch(int side, int count);
void TEAM_startPeriod(int side, int direction);
void TEAM_setDifficultyClass(int side);
void TEAM_setRepositioning(int side, int flag);
bool TEAM_isAnyPlayerRepositioning(int side);
void TEAM_clearOffsideFlags(int side);
void TEAM_refreshLines();
void TEAM_updatePossessionFlag(MatchPlayer* player, bool taking);

// Per step, each for side 0 then side 1.
void TEAM_tick(int side);
void TEAM_updatePlayerAnimation(int side);
void TEAM_runPlayerStates(int side);
void TEAM_collidePlayers(int side);

// Queries: first in roster order on ties, null when nothing qualifies.
MatchPlayer* TEAM_findNearestToBall(TeamRecord& team, int excludedRole);
MatchPlayer* TEAM_findNearestToPoint(const Vector3& point, TeamRecord& team, int excludedRole,
                                     float* distance);
MatchPlayer* TEAM_findNearestToPointAny(const Vector3& point, TeamRecord& team, int excludedRole,
                                        float* distance);
MatchPlayer* TEAM_findNearestInDepth(float z, TeamRecord& team, int excludedRole);
MatchPlayer* TEAM_findNearestCpuOutfielder(const Vector3& point, TeamRecord& team,
                                           int excludedRole);
MatchPlayer* TEAM_findNearestCpuPlayer(const Vector3& point, TeamRecord& team, int excludedRole);
MatchPlayer* TEAM_findNearestCpuPreferOutfield(const Vector3& point, TeamRecord& team,
                                               int excludedRole);
MatchPlayer* TEAM_findNearestSelectable(const Vector3& point, TeamRecord& team, int excludedRole,
                                        int allowedControlledRole, bool outfieldOnly);
MatchPlayer* TEAM_findNearestSelectableAnyRole(const Vector3& point, TeamRecord& team,
                                               int allowedControlledRole, bool outfieldOnly);
MatchPlayer* TEAM_findNearestTargetToPoint(const Vector3& point, TeamRecord& team, int excludedRole,
                                           float* distance);
MatchPlayer* TEAM_findNearestTargetToPointAny(const Vector3& point, TeamRecord& team,
                                              int excludedRole, float* distance);
MatchPlayer* TEAM_findNearestFreeToPoint(const Vector3& point, TeamRecord& team, int excludedRole);
MatchPlayer* TEAM_findNearestSquared(const Vector3& point, TeamRecord& team, int excludedRole);
MatchPlayer* TEAM_findEngager(TeamRecord& team, int excludedRole);

float TEAM_computeDefensiveLine(int side);
bool TEAM_isAttacking(TeamRecord& team);
void TEAM_checkOffsidePosition(TeamRecord& team);

MatchPlayer* TEAM_getGoalkeeper(TeamRecord& team);
MatchPlayer* TEAM_findHumanControlled(TeamRecord& team);
MatchPlayer* TEAM_findPlayerBySheetSlot(int side, int slot);
MatchPlayer* TEAM_findPlayerById(int side, int playerId);
int TEAM_getOffsideLine(int attackingSide, float* z);
bool FIELD_isTeam0Half(float z);
void TEAM_setStateAll(TeamRecord& team, int state, int exceptState, int exceptRole);
void TEAM_enterStoppageIdle(TeamRecord& team, int exceptRole);
bool CONTROL_pullToPlayer(MatchPlayer* player, MatchPlayer* excluded);
void CONTROL_pullToReceiver(MatchPlayer* player);

} // namespace AI
