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

// A skill move's ball touch (a marker of the animation): start frame, ground flag, end frame,
// direction (turns, from the facing), distance and height.
struct SkillTouchMarker {
    int startFrame;
    bool ground;
    int endFrame;
    float direction;
    float distance;
    float height;
};
// The first touch marker of the move that starts after `afterFrame`; false when none.
bool SKILL_findTouchMarker(const Animation::Sequence* move, int afterFrame, SkillTouchMarker* out);
// Starts a move for a player in ball control (no follow-up entry: a move of its own); false when
// the ball is not where the move's first touch wants it (48 or more off).
bool SKILL_start(MatchPlayer* player, const Animation::Sequence* move);
// The sub-state of ball control that plays a skill move: its touches, then its end.
void SKILL_tick(MatchPlayer* player);

} // namespace AI
