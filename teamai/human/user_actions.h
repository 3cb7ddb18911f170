// The actions a person's buttons fire (passes, called runs, shots, lofted kicks, crosses,
// clearances, switching, restarts, the goalkeeper's distribution) and the small queries through
// which other code reads a player's controller. Every action takes the player and the gesture's
// argument (null, or the penalty aim {x, y}).
#pragma once

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;
struct ControllerRecord;

// Passes and runs.
int USERACT_rekickLock(const MatchPlayer* player);
void USERACT_smartPass(MatchPlayer* player, const float* argument = nullptr);
void USERACT_manualPass(MatchPlayer* player, const float* argument = nullptr);
void USERACT_throughPass(MatchPlayer* player, const float* argument = nullptr);
void USERACT_loftedThroughPass(MatchPlayer* player, const float* argument = nullptr);
void USERACT_callRun(MatchPlayer* player, const float* argument = nullptr);
MatchPlayer* USERACT_findRunner(MatchPlayer* player);
void USERACT_startRun(MatchPlayer* runner);
void CONTROL_maybeCallRun(MatchPlayer* player, bool afterPass);
void USERACT_toggleSniper(MatchPlayer* player, const float* argument = nullptr);

// Shots, lobs, crosses, clearances.
bool USERACT_isShotRefused(const MatchPlayer* player);
bool USERACT_isClearanceRefused(const MatchPlayer* player);
void USERACT_shoot(MatchPlayer* player, bool early);
void USERACT_shotStart(MatchPlayer* player, const float* argument = nullptr);
void USERACT_shotUpdate(MatchPlayer* player, const float* argument = nullptr);
void USERACT_shotRelease(MatchPlayer* player, const float* argument = nullptr);
void USERACT_fakeShot(MatchPlayer* player, const float* argument = nullptr);
void USERACT_shootIfControlling(MatchPlayer* player, const float* argument = nullptr);
void USERACT_clearance(MatchPlayer* player, const float* argument = nullptr);
void USERACT_lobOrClear(MatchPlayer* player, const float* argument = nullptr);
void USERACT_lobIfControlling(MatchPlayer* player, const float* argument = nullptr);
void USERACT_chip(MatchPlayer* player, const float* argument = nullptr);
void USERACT_loftedKick(MatchPlayer* player, bool isCross, bool early);
void USERACT_crossStart(MatchPlayer* player, const float* argument = nullptr);
void USERACT_crossRelease(MatchPlayer* player, const float* argument = nullptr);

// Switching.
void USERACT_switchPlayer(MatchPlayer* player, const float* argument = nullptr);
MatchPlayer* USERACT_nearestToLanding(MatchPlayer* player);
void USERACT_takeOverAtLanding(MatchPlayer* player, const float* argument = nullptr);
ControllerRecord* CONTROL_getTeamController(int n, int team);
void CONTROL_giveToPlayer(int n, MatchPlayer* player);
void CONTROL_giveAllToNearestBall();
void CONTROL_sendEffectToAll(int effect, float a, float b);

// Set pieces, defending and the goalkeeper.
// The controlled kick-off taker (state 8) asks to kick: he holds one of the kick buttons (shot,
// pass or lob).
bool HUMAN_wantsKickOff(const MatchPlayer* player);
void USERACT_restartKick(MatchPlayer* player, const float* argument = nullptr);
void USERACT_restartPass(MatchPlayer* player, const float* argument = nullptr);
void USERACT_throwIn(MatchPlayer* player, const float* argument = nullptr);
void USERACT_throwInLong(MatchPlayer* player, const float* argument = nullptr);
void USERACT_throwInShort(MatchPlayer* player, const float* argument = nullptr);
bool USERACT_chooseThrowReceiverShort(MatchPlayer* player);
bool USERACT_chooseThrowReceiverLong(MatchPlayer* player);
void USERACT_chooseThrowReceiverShortAction(MatchPlayer* player, const float* argument);
void USERACT_chooseThrowReceiverLongAction(MatchPlayer* player, const float* argument);
void USERACT_setPenaltyAim(MatchPlayer* player, const float* aim);
void USERACT_wallJump(MatchPlayer* player, const float* argument = nullptr);
void USERACT_freeKickShot(MatchPlayer* player, const float* argument = nullptr);
void USERACT_freeKickPass(MatchPlayer* player, const float* argument = nullptr);
void USERACT_freeKickLofted(MatchPlayer* player, const float* argument = nullptr);
void USERACT_challenge(MatchPlayer* player, const float* argument = nullptr);
void USERACT_keeperPunt(MatchPlayer* player, const float* argument);
void USERACT_keeperThrow(MatchPlayer* player, const float* argument);
void USERACT_keeperDropBall(MatchPlayer* player, const float* argument);
// A throw-in taker stands in state 41 while he throws, or in state 10 while he waits with the
// ball at the line.
bool USERACT_isThrower(const MatchPlayer* player);

// Button queries (false without a controller).
bool CONTROL_isButton11Down(const MatchPlayer* player);
bool CONTROL_isButton10Down(const MatchPlayer* player);
bool CONTROL_isButton7Down(const MatchPlayer* player);
bool CONTROL_isKeeperButton11Down(const MatchPlayer* player);
bool CONTROL_isKeeperButton13Down(const MatchPlayer* player);
bool CONTROL_isButton9Recent(const MatchPlayer* player);
bool CONTROL_isHumanDefending(const MatchPlayer* player);
bool CONTROL_wasShootPassLobReleased(const MatchPlayer* player);
bool CONTROL_isHuman(const MatchPlayer* player);
bool CONTROL_isButton15Held(const MatchPlayer* player);
void CONTROL_resetSceneHold();
int CONTROL_getSceneHold();
void CONTROL_takeSceneHold();
bool CONTROL_getPressedFaceButton(const ControllerRecord* controller, int* index);
bool CONTROL_getPressedConfirmButton(const ControllerRecord* controller, int* index);

// Goalkeeper helpers.
int KEEPER_rollArrival(const MatchPlayer* keeper, const Vector3& target, float speed);
MatchPlayer* KEEPER_pickThrowReceiver(const MatchPlayer* keeper, float direction);
float GEOM_degreesToTurns(float degrees);

} // namespace AI
