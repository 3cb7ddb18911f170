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

} // namespace AI
