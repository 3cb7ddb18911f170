// What the match engine's step asks of the players: run states, loose-ball evaluation, the
// per-side passes of animation upkeep, state handlers and collisions. Least bodies until the
// player state machine is built.
#pragma once

namespace AI {

struct MatchPlayer;

void WALLPASS_tick();
void WALLPASS_reset();
void EVALBALL_tick();
void PLAYER_animationUpkeep(int side);
void PLAYER_runStates(int side);
void PLAYER_collisions(int side);
// The next planned ball contact: false when none is planned.
bool PLAYER_getPlannedContact(MatchPlayer** player, int* tick);
// The contacting player's team record holds a pending-contact reference.
bool PLAYER_teamHasPendingContact(const MatchPlayer* player);
void KEEPER_resetRecords();
void TURN_subscribeEvents();

} // namespace AI
