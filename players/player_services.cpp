#include "players/player_services.h"

namespace AI {
void WALLPASS_tick() {}
void WALLPASS_reset() {}
void EVALBALL_tick() {}
void PLAYER_animationUpkeep(int) {}
void PLAYER_runStates(int) {}
void PLAYER_collisions(int) {}
bool PLAYER_getPlannedContact(MatchPlayer** player, int* tick) {
    if (player) *player = nullptr;
    if (tick) *tick = 0;
    return false;
}
bool PLAYER_teamHasPendingContact(const MatchPlayer*) {
    return false;
}
void KEEPER_resetRecords() {}
void TURN_subscribeEvents() {}
} // namespace AI
