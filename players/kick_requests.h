// What human control asks of the player states to play a kick or a touch: shots, lofted kicks,
// fake shots, first touches, trap redirections and challenges, and the goalkeeper's distribution.
// Each is carried out by the state the player is in (ball control, the trap, the goalkeeper
// holding the ball); in any other state a request does nothing.
#pragma once

#include <cstdint>

#include "platform/math_types.h"
#include "players/player_services.h"

namespace AI {

struct MatchPlayer;

// A fake shot: in ball control he feints forward or to one side, by where the nearest opponent in
// front of him stands; while trapping, his first touch becomes the trap's dummy. The heading (the
// stick's) does not choose the side.
void PLAYER_requestFakeShot(MatchPlayer* player, float heading);
// In ball control his dribble keeps its current direction of travel for that many ticks.
void PLAYER_setKickHoldOff(MatchPlayer* player, int ticks);
// While trapping (before his touch is locked): the heading becomes his wanted direction and his
// first touch a directional one.
void PLAYER_redirectTrap(MatchPlayer* player, float heading);
// Ticks since he took the ball (a large value when he does not own it).
int PLAYER_ticksSinceBallTaken(const MatchPlayer* player);
// The kick serial of his last dribble touch (-1 when none).
int PLAYER_lastDribbleSerial(const MatchPlayer* player);
// Ticks still left of the fall or action he is playing out (the state countdown; 0 when he is
// free to act).
int PLAYER_getFallenCounter(const MatchPlayer* player);
// The defending challenge (kind 1: a standing tackle asked for by a person).
void PLAYER_startChallenge(MatchPlayer* player, int kind);
// The goalkeeper's distribution asked for by a person: punt, throw, drop the ball to his feet.
// Only a keeper holding the ball (state 20) distributes it; the argument is unused (0).
void KEEPER_userPunt(MatchPlayer* keeper, int argument);
void KEEPER_userThrow(MatchPlayer* keeper, int argument);
void KEEPER_userDropBall(MatchPlayer* keeper, int argument);
// A goalkeeper holds the ball in his hands, or is busy distributing it.
bool KEEPER_isDistributing(const MatchPlayer* keeper);

} // namespace AI
