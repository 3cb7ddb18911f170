// Sequence data sets: the clip sequences of one action category of the main animation bank in a
// flat table sorted by a compare function (speed by default), each with the motion figures the
// AI chooses clips by (start speed and gait phase, the motion it leads into, its turn and its
// travel) so that a choice never has to open the clip again. Sets are built once when the
// animation data is ready and do not change afterwards.
#pragma once
#include <cstdint>

namespace Animation {
class Sequence;
class SequenceBank;
} // namespace Animation

namespace AI {

struct SequenceDataEntry {
    const Animation::Sequence* sequence;
    float speed;         // its motion info's speed (below 1: standing)
    float motionValue;   // its motion info's direction of travel
    float gaitPhase;     // its motion info's gait phase (0..1)
    float linkedSpeed;   // the speed of the motion it hands over to
    float endTurn;       // change of root facing over the whole clip, in turns
    float linkedValue;   // the direction of travel of the motion it hands over to
    float moveDistance;  // root displacement over the whole clip, on the ground
    float moveDirection; // its direction in turns, relative to the facing at time 0
};

struct SequenceDataSet {
    // qsort-style: negative, 0 or positive for two SequenceDataEntry.
    using Compare = int (*)(const void* a, const void* b);

    SequenceDataEntry* entries; // directly behind the header
    int32_t count;

    // The clips (lookup row 1) of the main bank's column whose flags fit the mask (0: no flags,
    // positive: shares a bit, -1: any). With skipEquivalentVariants a variant equivalent to the
    // head of its chain is left out. Null when the search finds nothing or memory ran out.
    static SequenceDataSet* create(int column, int32_t flagsMask, bool skipEquivalentVariants,
                                   Compare compare);
    // The same from the given bank.
    static SequenceDataSet* create(Animation::SequenceBank* bank, int column, int32_t flagsMask,
                                   bool skipEquivalentVariants, Compare compare);
    // The second pass of create: writes the entries and sorts them (compare null: by speed).
    static void fill(SequenceDataSet* set, Animation::SequenceBank* bank, int column,
                     int32_t flagsMask, SequenceDataEntry* entries, bool skipEquivalentVariants,
                     Compare compare);
    // Entry i (no range check).
    static const SequenceDataEntry* getEntry(const SequenceDataSet* set, int i);
    // Frees the set in holder and clears holder; a null holder content does nothing.
    static void destroy(SequenceDataSet** holder);
    // The same id, or end turn, motion value and linked value all within 1/72 of the head's.
    static bool isEquivalentVariant(const Animation::Sequence* head,
                                    const Animation::Sequence* sequence);
    // The default order: ascending speed.
    static int compareSpeed(const void* a, const void* b);
};

// The sets the program builds from the main bank; their holders build them by these ids.
enum SequenceDataSetId : int {
    SEQSET_MARKING_TURNS = 0, // column 28, flags sharing 0x2
    SEQSET_RUN_TURNS,         // column 1, flags sharing 0x400000
    SEQSET_TRANSITIONS,       // column 1, flags sharing 0x100000, equivalent variants left out
    SEQSET_BLOCKS,            // column 17, any flags
    SEQSET_COUNT,
};
struct SequenceDataSetDefinition {
    int column;
    int32_t flagsMask;
    bool skipEquivalentVariants;
    SequenceDataSet::Compare compare; // null: the default order
};
// The definition of a set (id below SEQSET_COUNT).
const SequenceDataSetDefinition& SEQSET_definition(int id);
// SequenceDataSet::create of the definition, from the main bank or the given one.
SequenceDataSet* SEQSET_create(int id, Animation::SequenceBank* bank = nullptr);

// Installs the transition set in the animation system's transition choice (at start-up; tests in
// set-up).
void SEQSET_installAnimHooks();

} // namespace AI
