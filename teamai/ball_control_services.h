// What the ball-control state asks of team AI: the decisions of a computer carrier, who goes
// for a loose ball, the bookkeeping of a struck pass, the receiver of an aimed kick, runs,
// the running set play and the goalkeeper's read of a shot.
#pragma once
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// Forgets the last run sent by a struck pass (at installing team AI's answers).
void PASS_forgetLastRun();

// The computer carrier's on-ball decision run by the ball-control gate (a human carrier only
// keeps the aimed-pass mode going).
void PLAYER_cpuOnBallDecision(MatchPlayer* player);
// A computer receiver's wanted first-touch direction: the dribble heading his trap asks of the
// dribble options, judged from his own survey of the opponents, when the first-touch knock finds
// room to run into along it; false otherwise, for a person's player and for a side with human
// controllers.
bool PLAYER_cpuFirstTouchDirection(MatchPlayer* player, float* direction);
// Whether the ball lies ahead of the player along his facing by more than the margin.
bool PLAYER_isBallAhead(MatchPlayer* player, float margin);
// A struck pass or aimed kick (kind 1-4) noted for the loose-ball choice and human control.
void PASS_registerKick(MatchPlayer* kicker, MatchPlayer* receiver, int kind);
// The kicker's team-mate who can reach a ball sent to the target within the arrival time.
MatchPlayer* PASS_findReceiverNear(MatchPlayer* kicker, const Vector3& target, int arrivalTicks);
// The release test of a pending held skill move: the player's controller no longer holds the
// button the held moves are drawn with (a computer carrier's move is never released).
bool CONTROL_isSkillReleased(const MatchPlayer* player);
// Whether a ball at the point gives the player's side a chance at goal.
bool PASS_shotTest(const MatchPlayer* player, const Vector3& point);
// The lead of a cross along a direction to its receiver (target, arrival and kick flag) and the
// re-aimed target of a shot along a direction, for an aimed kick that waits for its contact.
// Least body until team AI's crossing and shooting targets offer them: none (false), so the
// kick keeps the target it was asked for.
bool PASS_leadCross(const MatchPlayer* player, const MatchPlayer* receiver, float direction,
                    Vector3* target, int* arrivalTicks, bool* flag);
bool PASS_retargetShot(const MatchPlayer* player, float direction, Vector3* target,
                       int* arrivalTicks);

} // namespace AI
