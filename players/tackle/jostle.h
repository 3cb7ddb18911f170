// The defender's side of a duel with the ball carrier: state 31 (closing him down), state 37
// (jostling shoulder to shoulder with a dribbler until the jostler wins the ball, is pushed off
// or goes in with an aggressive tackle) and state 29 (playing out a ball action), with the notice
// of the carrier's next touch that the dribbling code publishes for the markers.
#pragma once

#include <cstdint>

#include "platform/math_types.h"

namespace Animation {
class Sequence;
}

namespace AI {

struct MatchPlayer;

struct JostleNotice {
    int32_t turnPending;
    int32_t turnTick;
    int32_t touchTick; // jostling waits until this tick has passed
    Vector3 ballAtNotice;
    Vector3 touchPoint;
    float turnDirection;
    float touchDirection;
};
const JostleNotice& TACKLE_jostleNotice();

void TACKLE_initJostling();
void TACKLE_shutdownJostling();
void TACKLE_noticeDribbleTouch(int ticks, const Vector3& touchPoint, float extra);
void TACKLE_noticeDribbleTurn(int ticks);
void TACKLE_noticeTurnToJostlers(int ticks);
bool TACKLE_jostlePauseOver();

// False when another player of his team is jostling (37) or winning a paired challenge (32).
bool TACKLE_noTeammateChallenging(const MatchPlayer* player);

// State 31.
void TACKLE_startClosingDown(MatchPlayer* player);
void TACKLE_enterClosingDownWithTurn(MatchPlayer* player, int ticks);
bool TACKLE_refreshClosingDown(MatchPlayer* player);
bool TACKLE_isShootingPast(const MatchPlayer* carrier, const MatchPlayer* defender);
// 0 block, 1 poke, 2 jostle, 3 trap, 4 dive.
int TACKLE_chooseClosingAction(MatchPlayer* player, MatchPlayer* target);
int TACKLE_updateClosingDown(MatchPlayer* player);
void TACKLE_leaveClosingDown(MatchPlayer* player);

// State 37; never against a player holding the ball for a restart not yet taken.
void TACKLE_startJostle(MatchPlayer* player, MatchPlayer* opponent);
bool TACKLE_canJostle(const MatchPlayer* player, const MatchPlayer* opponent, bool wider,
                      float turnAdjust);
Vector3 TACKLE_jostlePoint(const MatchPlayer* player, float offset);
float TACKLE_jostleDrain(const MatchPlayer* player);
// The pair of an aggressive tackle: the winning pair when the angle and reach allow, else the
// fouling one (a foul, both go down).
void TACKLE_chooseAggressiveTackle(MatchPlayer* player, const Animation::Sequence** outClip,
                                   const Animation::Sequence** outPartner);
// The jostler's class threshold (turns) for an aggressive tackle and the computer's decision.
float TACKLE_tacklingThreshold(const MatchPlayer* player);
// Whether a challenge by the player would come from behind the opponent: his angle h around the
// opponent's ball line, or the angle the opponent's facing gives (the referee's measure), beyond
// a third of a turn.
bool TACKLE_isBehind(const MatchPlayer* player, const MatchPlayer* opponent, float h);
// Whether a defender whose first touch meets a ball an opponent is dribbling takes it clean: his
// tackling class must be above the dribbler's dribbling class and he must come in on the ball's
// side of him, within his tackling class's angle; else the dribbler keeps it and they jostle.
bool TACKLE_takesDribbledBall(const MatchPlayer* player, const MatchPlayer* dribbler);
int TACKLE_updateJostle(MatchPlayer* player);
void TACKLE_leaveJostle(MatchPlayer* player);

// State 29.
void TACKLE_startFollowThrough(MatchPlayer* player, bool mayStumble,
                               const Animation::Sequence* sequence);
int TACKLE_updateFollowThrough(MatchPlayer* player);

bool TACKLE_isNearerOnBallLine(const MatchPlayer* player, const MatchPlayer* other);

} // namespace AI
