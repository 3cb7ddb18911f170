// The skill-move trigger run each tick for the ball carrier: it records the stick gesture in the
// receiver's block and, when no trick is blocked or pending, picks the move the gesture draws
// (or the one team AI asks for).
#pragma once

namespace Animation {
class Sequence;
}

namespace AI {

struct MatchPlayer;

// hasStick: the stick gives a direction (world turns). A forced move is the given sequence, with
// its value kept for the move.
void SKILL_trigger(MatchPlayer* player, bool hasStick, float stickDirection, bool forced,
                   const Animation::Sequence* sequence, float value);
void SKILL_setPending(MatchPlayer* player, const Animation::Sequence* sequence);
// A fake shot: during a trap it turns the first touch into the trap's dummy; a dribbler in ball
// control with no trick pending or blocked gets the forward, left or right fake by the nearest
// opponent in his way and the goalkeeper's and his own fake-shot factors.
void SKILL_fakeShot(MatchPlayer* player);

} // namespace AI
