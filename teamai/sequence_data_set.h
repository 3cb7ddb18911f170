// Sets of clips of the main animation bank summarised for choosing among them: the clips of one
// lookup cell that share a flag mask, each with its speeds, travel directions, turn and move.
#pragma once
#include <cstdint>

namespace Animation {
class Sequence;
class ClipSequence;
class SequenceBank;
} // namespace Animation

namespace AI {

struct SequenceDataEntry {
    const Animation::ClipSequence* sequence;
    float startSpeed;  // motion speed at the start
    float startTravel; // direction of travel relative to facing at the start, turns
    float startPhase;  // gait phase at the start
    float endSpeed;    // speed of the follow-on move-group request
    float turn;        // change of facing over the clip, turns
    float endTravel;   // direction offset of the follow-on request
    float moveDistance;
    float moveDirection; // relative to the start facing
};

class SequenceDataSet {
  public:
    using Compare = bool (*)(const SequenceDataEntry& a, const SequenceDataEntry& b);

    // The main bank's clips of row 1 in the column whose flags share the mask; with the filter,
    // a variant equivalent to the head of its chain is left out. Ordered by the compare function
    // (by start speed when none). Null without a main bank or memory.
    static SequenceDataSet* create(int column, int32_t mask, bool filter, Compare compare);
    // The same from a given bank.
    static SequenceDataSet* createFrom(Animation::SequenceBank* bank, int column, int32_t mask,
                                       bool filter, Compare compare);
    static void destroy(SequenceDataSet* set);

    const SequenceDataEntry* getEntry(int index) const;
    int count() const { return count_; }

    // The entry of one clip (also for clips outside any set).
    static void describe(const Animation::ClipSequence* clip, SequenceDataEntry* out);

  private:
    SequenceDataEntry* entries_ = nullptr;
    int count_ = 0;
};

// The same id, or turns over the whole clip, start travel and end travel each less than 1/72
// turn apart.
bool SEQUENCE_areEquivalent(const Animation::Sequence* a, const Animation::Sequence* b);

} // namespace AI
