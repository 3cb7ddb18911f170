// What human control asks of the player states to play a kick or a touch: shots, lofted kicks,
// fake shots, first touches, trap redirections and challenges, and the goalkeeper's distribution.
// Least bodies until the kick states are built: a request is not recorded and nothing is played.
#pragma once

#include <cstdint>

#include "platform/math_types.h"
#include "players/player_services.h"

namespace AI {

struct MatchPlayer;

// The feint of a shot along a heading.
void PLAYER_requestFakeShot(MatchPlayer* player, float heading);
// His ball control holds off touching the ball for that many ticks.
void PLAYER_setKickHoldOff(MatchPlayer* player, int ticks);
// The redirection of a trap towards a heading.
void PLAYER_redirectTrap(MatchPlayer* player, float heading);
// Ticks since he took the ball (a large value when he has not).
int PLAYER_ticksSinceBallTaken(const MatchPlayer* player);
// The kick serial of his last dribble touch (-1 when none).
int PLAYER_lastDribbleSerial(const MatchPlayer* player);
// Ticks he stays on the ground after a fall (0 when he stands).
int PLAYER_getFallenCounter(const MatchPlayer* player);
// The defending challenge (kind 1: a standing tackle asked for by a person).
void PLAYER_startChallenge(MatchPlayer* player, int kind);
// The goalkeeper's alert before a coming shot (level 1: a charged kick is on).
void GOALIE_setAlert(MatchPlayer* keeper, int level);
// The goalkeeper's distribution asked for by a person: punt, throw, drop the ball to his feet.
void KEEPER_userPunt(MatchPlayer* keeper, int argument);
void KEEPER_userThrow(MatchPlayer* keeper, int argument);
void KEEPER_userDropBall(MatchPlayer* keeper, int argument);
// A goalkeeper holds the ball in his hands, or is busy distributing it.
bool KEEPER_isDistributing(const MatchPlayer* keeper);

} // namespace AI
