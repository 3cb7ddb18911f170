// What the trap and the skill moves need of the ball-control state that a receiver passes into
// once the ball is at his feet, and of the planned-contact bookkeeping, in the short forms they
// call.
#pragma once
#include "platform/math_types.h"
#include "match/ball.h"
#include "players/ball/ball_control.h"
#include "players/ball/ball_control_block.h"
#include "players/ball/kick_request.h"
#include "players/ball/next_contact.h"

namespace AI {

struct MatchPlayer;

// Starts a pending kick request when its contact can be met now (the contact chosen for it).
inline bool PLAYER_tryKickRequest(MatchPlayer* player) {
    return PLAYER_tryKickRequest(player, nullptr);
}
// Books the player's planned contact with the ball at that tick and point.
inline void BALL_setNextContact(MatchPlayer* player, int tick, const Vector3& point) {
    BALL_setNextContact(NextContactRecord{player, tick, point});
}
// The trap hands ball control its touch on the current flight, so the touch stays valid and a
// touched ball stays owned when the trap ends in ball control.
inline void TRAP_shareTouch(MatchPlayer* player, bool touched) {
    BallControlBlock* b = BALLCONTROL_block(player);
    b->ballSerial = BALL_get().flightSerial;
    if (touched) ++b->touchCount;
}

} // namespace AI
