#include "players/kick_requests.h"

#include "match/match_player.h"

namespace AI {
void PLAYER_requestFakeShot(MatchPlayer*, float) {}
void PLAYER_setKickHoldOff(MatchPlayer*, int) {}
void PLAYER_redirectTrap(MatchPlayer*, float) {}
int PLAYER_ticksSinceBallTaken(const MatchPlayer*) {
    return 1 << 20;
}
int PLAYER_lastDribbleSerial(const MatchPlayer*) {
    return -1;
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
