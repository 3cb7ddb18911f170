// What the match engine's step asks of the players: run states, loose-ball evaluation, the
// per-side passes of animation upkeep, state handlers and collisions. Least bodies until the
// player state machine is built.
#pragma once

namespace AI {

struct MatchPlayer;

void WALLPASS_tick();
void WALLPASS_reset();
void EVALBALL_tick();
// The next planned ball contact: false when none is planned.
bool PLAYER_getPlannedContact(MatchPlayer** player, int* tick);
// The contacting player's team record holds a pending-contact reference.
bool PLAYER_teamHasPendingContact(const MatchPlayer* player);
void KEEPER_resetRecords();

// The per-player pieces the team records run. Least bodies until the state machine is built:
// entering a state only records its number and restarts the player's tick count; no state row
// carries flags.
void PLAYER_setState(MatchPlayer* player, int state, bool runNow, int first, int second);
int PLAYER_stateFlags(int state);
void PLAYER_applyStateAnimFlags(MatchPlayer* player);
void PLAYER_updateLocomotion(MatchPlayer* player);
void PLAYER_tick(MatchPlayer* player);
void KEEPER_tick(MatchPlayer* keeper);
void KEEPER_setupPenalty(MatchPlayer* keeper);
void PLAYER_collideWithPlayers(MatchPlayer* player);
void PLAYER_collideWithEnvironment(MatchPlayer* player);
// The side's player waiting to trap or control the ball; null when none.
MatchPlayer* TEAM_getBallReceiver(int side);
// The player's own planned ball contact (states 27 and 28) while it has not expired.
bool PLAYER_getPlannedContactOf(const MatchPlayer* player, int* tick);
void TURN_subscribeEvents();

// Installs the player states in the match engine (at start-up; tests in set-up).
void PLAYERS_installHooks();

} // namespace AI
