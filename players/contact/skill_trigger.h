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
// One entry of a move's follow-up list: the move that may chain from it, the frame of the move at
// which the chain is decided, the turn of the facing it starts with and its blend.
struct SkillFollowUp {
    const Animation::Sequence* move;
    int frame;
    float turn;
    float blend;
};
// The i-th follow-up of a move (false past the end or for an entry naming no move of the bank).
bool SKILL_followUp(const Animation::Sequence* move, int i, SkillFollowUp* out);
// Starts a move for a player in ball control (no follow-up entry: a move of its own); false when
// the ball is not where the move's first touch wants it (48 or more off). A chained move starts
// where its entry says, from the ball where the previous move left it.
bool SKILL_start(MatchPlayer* player, const Animation::Sequence* move,
                 const SkillFollowUp* entry = nullptr);
// At the chain tick of the playing move: the follow-up a forced move names, or the one of the
// player's tier whose gesture was drawn first; true when it started.
bool SKILL_chain(MatchPlayer* player);
// The flick over a challenger, tried each dribble tick: by the dribbling and pace classes, and
// only against the opponent controlling the player's region, close and judged sensible by team
// AI. True when "FLICK" became pending (with "FLICK_JUMPOVER" as its alternative).
bool SKILL_flickChance(MatchPlayer* player);

// The sub-state of ball control that plays a skill move: its touches, then its end.
void SKILL_tick(MatchPlayer* player);

} // namespace AI
