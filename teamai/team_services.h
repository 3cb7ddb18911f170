// What the match engine's step, command stream and set-up ask of team AI, human control and the
// region geometry: the controller records and their bindings, player queries, the team manager's
// and the team sheet's share of the set-up, and the team AI's pieces of the step.
#pragma once
#include <cstdint>

#include "match/controller_record.h"
#include "match/match_player.h"

namespace QV::Math {
struct Vector3;
}

namespace AI {

struct MatchPlayer;

// The n-th (modulo the team's count) control record bound to a player of the team; null when the
// team has no human controller.
ControllerRecord* CONTROL_getTeamController(int n, int team);
// Binds record and player to each other (the player's team gains a human controller).
void CONTROL_bind(ControllerRecord* record, MatchPlayer* player);
// Per-tick update of the controller records.
void CONTROL_tick();
// The side's player nearest the ball, or null.
MatchPlayer* TEAM_findNearestToBall(int side);
// The team manager's substitution or swap.
void TEAM_substitute(int side, int playerIdA, int playerIdB);
// Applies the formation named in the side's team sheet; the team sheet's formation id.
void TEAM_applySheetFormation(int side);
int TEAMSHEET_formationId(int side);
void TEAM_recomputeDifficultyClass(int side);
void TEAM_resetForMatch(int side, int players);
void TEAM_setupForPeriod(int side, int direction, int phase);
void TEAM_releaseRestart(int side);
void TEAM_refreshRestartRoles(int side, bool positionsToo);
void TEAM_reduceSevenASide();

// Step pieces.
void TEAMSHAPE_tick(int phase);
void TEAMSHAPE_reset();
void POSITION_tickWithSwitching();
bool PASS_isSniperModeActive();
void PASS_endSniperMode();
// The four per-side passes of the step: the team's tick, then its players' animation upkeep,
// state handlers and collisions.
void TEAM_tick(int side);
void TEAM_updatePlayerAnimation(int side);
void TEAM_runPlayerStates(int side);
void TEAM_collidePlayers(int side);
void CPUTEAM_tick();
void CPUTUNING_reset();
void POWERBAR_stopAll();
void FORMATION_resetState();
// A player's formation position for a kind of restart; false while no formation answers.
bool FORMATION_getPosition(int side, const MatchPlayer* player, int kind, QV::Math::Vector3* out);

// Installs team AI and human control in the match engine, the formation roles in squad
// selection, the controller records in the input system, the transition set in the animation
// system and team AI's services in the goalkeeper (at start-up; tests in set-up).
void TEAMAI_installHooks();

} // namespace AI
