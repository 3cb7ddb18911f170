// Least bodies of the ball-control state's entry points until that state is in the tree: the
// receiver's touch stays valid while the ball's last kick is the one he waits for, and entering
// ball control puts him into state 27 as the ball's owner.
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/match_player.h"
#include "players/player_services.h"
#include "players/trap/ball_control_calls.h"
#include "players/trap/trap_state.h"

namespace AI {

bool BALLCONTROL_isValid(const MatchPlayer* player) {
    if (!player || (player->state != 27 && player->state != 28)) return false;
    return TRAP_blockSerial(player) == BALL_get().flightSerial;
}

void BALLCONTROL_leave(MatchPlayer* player, int) {
    if (player && (player->state == 27 || player->state == 28))
        PLAYER_setState(player, 3, false, 0, 0);
}

void PLAYER_enterBallControl(MatchPlayer* player) {
    if (!player) return;
    PLAYER_setState(player, 27, false, 0, 0);
    BALL_setOwner(player, false);
}

bool PLAYER_tryKickRequest(MatchPlayer*) {
    return false;
}

void BALL_setNextContact(MatchPlayer*, int, const Vector3&) {}

} // namespace AI
