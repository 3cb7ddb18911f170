#include "players/kick_requests.h"

#include "match/match_player.h"

namespace AI {
void PLAYER_requestKick(const KickRequest&) {}
void PLAYER_requestShot(const ShotKickRequest&) {}
void PLAYER_requestFakeShot(MatchPlayer*, float) {}
void PLAYER_setKickRequestFlag(MatchPlayer*, int) {}
void PLAYER_setKickHoldOff(MatchPlayer*, int) {}
void PLAYER_requestTouch(const TouchRequest&) {}
void PLAYER_setPendingKickPower(MatchPlayer*, float) {}
void PLAYER_redirectTrap(MatchPlayer*, float) {}
int PLAYER_getBallControlCount(const MatchPlayer* player) {
    return player && (player->state == 27 || player->state == 28) ? 0 : -1;
}
int PLAYER_ticksSinceBallTaken(const MatchPlayer*) {
    return 1 << 20;
}
int PLAYER_lastDribbleSerial(const MatchPlayer*) {
    return -1;
}
int PLAYER_getFallenCounter(const MatchPlayer*) {
    return 0;
}
void PLAYER_startChallenge(MatchPlayer*, int) {}
void GOALIE_setAlert(MatchPlayer*, int) {}
void KEEPER_userPunt(MatchPlayer*, int) {}
void KEEPER_userThrow(MatchPlayer*, int) {}
void KEEPER_userDropBall(MatchPlayer*, int) {}
bool KEEPER_isDistributing(const MatchPlayer*) {
    return false;
}
} // namespace AI
