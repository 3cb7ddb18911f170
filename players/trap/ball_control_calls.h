// What the first touch needs of the ball-control state that a receiver passes into once the ball
// is at his feet, and of the planned-contact bookkeeping.
#pragma once
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// True in states 27 and 28 while the player's touch is still on the current kick of the ball.
bool BALLCONTROL_isValid(const MatchPlayer* player);
// Ends state 27 or 28 (no effect in other states).
void BALLCONTROL_leave(MatchPlayer* player, int mayStumble);
// Puts the player into state 27, the ball at his feet.
void PLAYER_enterBallControl(MatchPlayer* player);
// Starts a pending kick request when its contact can be met now; false when none started.
bool PLAYER_tryKickRequest(MatchPlayer* player);
// Books the player's planned contact with the ball at that tick and point.
void BALL_setNextContact(MatchPlayer* player, int tick, const Vector3& point);

} // namespace AI
