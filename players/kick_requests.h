// What human control asks of the player states to play a kick or a touch: shots, lofted kicks,
// fake shots, first touches, trap redirections and challenges, and the goalkeeper's distribution.
// Least bodies until the kick states are built: a request is not recorded and nothing is played.
#pragma once

#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// A lofted or driven kick to a point: flight ticks, side spin (curve), the receiver (null for
// none) and two flags the kick states read (A: a led pass to a runner; B: a clearance).
struct KickRequest {
    MatchPlayer* player;
    Vector3 target;
    int32_t arrivalTick;
    float curve;
    MatchPlayer* receiver;
    int32_t flagA;
    int32_t flagB;
};
void PLAYER_requestKick(const KickRequest& request);
// A shot along a heading with a power 0..1; early asks for the wind-up only (power 0).
struct ShotKickRequest {
    MatchPlayer* player;
    float direction;
    float power;
    int32_t early;
    int32_t reserved;
};
void PLAYER_requestShot(const ShotKickRequest& request);
// The power of his pending kick request (the shot's bar while it is charged).
void PLAYER_setPendingKickPower(MatchPlayer* player, float value);
// A ball-control touch along a heading (move 0: the plain touch).
struct TouchRequest {
    MatchPlayer* player;
    float direction;
    int32_t move;
};
void PLAYER_requestTouch(const TouchRequest& request);
// The tick count of ball control (states 27 and 28), -1 in any other state.
int PLAYER_getBallControlCount(const MatchPlayer* player);
// The feint of a shot along a heading.
void PLAYER_requestFakeShot(MatchPlayer* player, float heading);
// The flag stored with his pending kick request (a poor pass, or the lead step's flag).
void PLAYER_setKickRequestFlag(MatchPlayer* player, int flag);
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
