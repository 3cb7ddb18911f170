// The table of transition clips that transition choice reads. The clip sets belong to the team AI
// above the animation system, which installs these entries at start-up; until it does, every
// entry gives the neutral answer noted beside it, so no transition clip is ever found.
#pragma once

namespace Animation {

class Sequence;
class SequenceBank;
// Opaque: made and freed by the installed table.
struct TransitionTable;

// What transition choice reads of one clip.
struct TransitionClipView {
    const Sequence* sequence;
    float speed;         // speed at the start (below 1: standing)
    float motionValue;   // direction of travel relative to facing at the start, in turns
    float gaitPhase;     // gait phase at the start (0..1)
    float linkedSpeed;   // speed of the move group it hands over to
    float endTurn;       // change of facing over the whole clip, in turns
    float linkedValue;   // direction of travel of the move group it hands over to
    float moveDistance;  // root displacement over the whole clip, on the ground
    float moveDirection; // its direction in turns, relative to the facing at the start
};

struct TransitionTableHooks {
    // The transition clips of the bank (lookup column 1, flags sharing 0x100000), variants
    // equivalent to their heads left out, by start speed (neutral: null).
    TransitionTable* (*create)(SequenceBank* bank);
    // Number of entries (neutral: 0).
    int (*count)(const TransitionTable* table);
    // Entry i, 0 <= i < count (neutral: all zero).
    TransitionClipView (*entry)(const TransitionTable* table, int i);
    // Frees a table; null does nothing.
    void (*destroy)(TransitionTable* table);
    // Whether a variant turns and travels as the head of its chain does (neutral: the same clip).
    bool (*isEquivalentVariant)(const Sequence* head, const Sequence* sequence);
};

// Installs a table (null: the neutral one). Every entry of a table given must be set.
void ANIM_setTransitionTableHooks(const TransitionTableHooks* hooks);
const TransitionTableHooks& ANIM_transitionTableHooks();

} // namespace Animation
