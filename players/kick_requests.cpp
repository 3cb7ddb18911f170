#include "players/kick_requests.h"

#include "match/match_player.h"
#include "players/ball/ball_control_block.h"

namespace AI {
void PLAYER_requestFakeShot(MatchPlayer*, float) {}
void PLAYER_setKickHoldOff(MatchPlayer*, int) {}
void PLAYER_redirectTrap(MatchPlayer*, float) {}
int PLAYER_ticksSinceBallTaken(const MatchPlayer*) {
    return 1 << 20;
}
int PLAYER_lastDribbleSerial(const MatchPlayer* player) {
    // Ball control keeps the flight of his latest touch while he dribbles; before his first touch,
    // or out of ball control, he has none.
    if (!player || player->state != 27) return -1;
    const BallControlBlock* b = BALLCONTROL_block(player);
    return b->touchCount > 0 ? b->ballSerial : -1;
}
int PLAYER_getFallenCounter(const MatchPlayer*) {
    return 0;
}
void GOALIE_setAlert(MatchPlayer*, int) {}
void KEEPER_userPunt(MatchPlayer*, int) {}
void KEEPER_userThrow(MatchPlayer*, int) {}
void KEEPER_userDropBall(MatchPlayer*, int) {}
bool KEEPER_isDistributing(const MatchPlayer*) {
    return false;
}
} // namespace AI
