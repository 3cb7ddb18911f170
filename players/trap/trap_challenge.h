// Two players going up for the same high ball: when an aerial challenge applies, the pair playing
// it, which of them heads the ball at the challenge's event tick, and the contested header the
// winner plays against the other.
#pragma once
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// The opponent as seen from the player: 0 in front, 1 behind, 2 to the left, 3 to the right.
int PLAYER_getRelativeClass(const MatchPlayer* player, const MatchPlayer* other);

// What decides whether a challenge applies.
struct ChallengeView {
    bool receiverBusy; // the opposing receiver's contact or trap has started
    float speed, receiverSpeed;
    float ballHeight; // current or recorded kick height, whichever is larger
    bool receiverInBallControl;
    float runTargetGap;    // between the two run targets
    float nearestToTarget; // the smaller of the two distances to their own run target
    float pairGap;         // between the two players
    float contactToMidpoint;
    int ticksToContact;
};
bool TRAP_challengeFits(const ChallengeView& v);

// Starts the challenge: both face each other and wait for the event tick (5 before the contact),
// each the other's contest opponent; the player's win flag is given, the opponent's its negation.
void TRAP_startChallenge(MatchPlayer* player, MatchPlayer* opponent, int contactTick, bool wins);
// At the event tick: the player who faces his opponent makes him head the ball and drops to a
// standing trap himself; otherwise the roles are swapped. The header's player.
MatchPlayer* TRAP_resolveChallenge(MatchPlayer* player);

// The contested header of a player against the opponent heading the ball with him, at that ball
// height: the record of the opponent's direction class, the facing turned toward him, the root 25
// from him; false when there is no animation to play.
bool CONTACT_startTwoPlayerHeader(MatchPlayer* player, MatchPlayer* opponent, float ballHeight);

} // namespace AI
