// Least bodies of what ball control, trapping and the team AI provide once they are built:
// nobody has a contact planned or shields, no trap starts, nobody is sent for a loose ball.
#include "players/tackle/tackle_outside.h"

namespace AI {

bool PLAYER_hasContactPlanned(const MatchPlayer*) {
    return false;
}
bool PLAYER_isPlayingDribbleTouch(const MatchPlayer*) {
    return false;
}
bool PLAYER_setContest(MatchPlayer*, bool, int, MatchPlayer*) {
    return false;
}
bool PLAYER_getPendingPass(const MatchPlayer*, MatchPlayer**, float*, int*) {
    return false;
}
void TRAP_startStand(MatchPlayer*, int) {}
int TEAM_shouldTakeLooseBall(MatchPlayer*) {
    return 0;
}

} // namespace AI
