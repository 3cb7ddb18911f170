// Skill moves: the stick gestures a ball carrier draws, the tier of trick his dribbling allows,
// the move a gesture picks from the bank's skill cell, the flick over a challenger and the fake
// shot.
#pragma once
#include <cstdint>

namespace Animation {
class Sequence;
class SequenceBank;
} // namespace Animation

namespace AI {

struct MatchPlayer;

// Stick masks of the input history, relative to the facing when the gesture began.
enum SkillInputMask : uint16_t {
    SKILL_INPUT_SAMPLE = 1,
    SKILL_INPUT_RIGHT = 2,
    SKILL_INPUT_BACK = 4,
    SKILL_INPUT_LEFT = 8,
    SKILL_INPUT_FORWARD = 16,
};

// The last 30 samples of the stick, oldest first when walked from Oldest().
struct SkillInputHistory {
    static constexpr int kEntries = 30;
    struct Entry {
        uint16_t mask;
        int32_t tick;
    };
    Entry entries[kEntries];
    int32_t head;  // where the next sample goes
    int32_t count; // samples held
    void Clear();
    // Adds a sample (the oldest goes when full).
    void Push(uint16_t mask, int32_t tick);
    // The newest sample gains the mask (a new sample when the history is empty).
    void MarkNewest(uint16_t mask, int32_t tick);
    const Entry& At(int i) const; // 0 the oldest
};

// The stick's quarter relative to the facing at the gesture's start (-1, 0, 1, 2) and its mask.
int SKILL_stickQuarter(float stickDirection, float facingAtStart);
uint16_t SKILL_maskOfQuarter(int quarter);

// One gesture step of an input-pattern word: the required and forbidden masks.
void SKILL_decodeStep(int32_t word, uint16_t* required, uint16_t* forbidden);
// True when the history holds the four steps in order; first tick of the gesture (-1 when a
// forbidden sample cleared it after its last step began).
bool SKILL_matchSteps(const SkillInputHistory& history, const int32_t steps[4], int32_t* firstTick);
bool SKILL_matchGesture(const SkillInputHistory& history, const Animation::Sequence* move,
                        int32_t* firstTick);

// The tier (1, 2 or 4) a random number 0-100 gives for a dribbling class; easier moves favour
// the lower tiers.
int SKILL_tierFor(int dribblingClass, bool easier, uint32_t random100);
int SKILL_pickTier(const MatchPlayer* player, const Animation::Sequence* move);

// Among the skill moves of the tier (row 1, column 24, flags tier | 0x10 exactly, flag 8 equal to
// the held button), the one whose gesture matched earliest, not later than tick + 100.
const Animation::Sequence* SKILL_findGestureMoveIn(Animation::SequenceBank* bank,
                                                   const SkillInputHistory& history, int tier,
                                                   bool buttonHeld, int32_t tick);

// How long a chosen move blocks the next trick: its length, plus 35 for a held move that is not
// the heel flick.
int32_t SKILL_blockTicks(const Animation::Sequence* move);

// The chance part of the flick: both classes at most average never flick; otherwise 10, 30 or
// 100 per cent by the dribbling class against a random number 0-100.
bool SKILL_flickChanceRoll(int dribblingClass, int paceClass, uint32_t random100);

// The fake shot's animation name. m is the chance (already clamped), random100 the roll.
struct FakeShotView {
    bool hasTarget;
    bool targetIsKeeper;
    float offset; // signed turn from the player's bearing of the ball to the target
    bool targetDeepAndCentral;
    bool left;
};
const char* SKILL_fakeShotName(const FakeShotView& v, float chance, uint32_t random100);
// The fake-shot chance of the two factors, clamped by the match kind.
float SKILL_fakeShotChance(float keeperFactor, float playerFactor, bool inMatch);

} // namespace AI
