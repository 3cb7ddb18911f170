/*
 * Builds sorted tables of clip figures from an animation bank and lends one of them, the
 * transition set, to the animation system. SEQSET_create looks up a definition and calls create,
 * which counts the matching clips, allocates one block for header and entries, and has fill write
 * and sort them. The hooks installed by SEQSET_installAnimHooks wrap the same functions behind an
 * opaque table pointer, so the animation system can build, read and free the set without knowing
 * its type.
 */
#include "teamai/sequence_data_sets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/instances/transition_hooks.h"
#include "anim/pose/animation_manager.h"
#include "platform/mem/mem.h"
#include "system/alloc_tagged.h"

namespace sequence_data_sets_detail {

constexpr int kClipRow = 1;
constexpr float kEquivalence = 1.0f / 72.0f;

// The transitions pass the speed order explicitly; the others take the default.
const AI::SequenceDataSetDefinition kSets[AI::SEQSET_COUNT] = {
    {28, 0x2, false, nullptr},
    {1, 0x400000, false, nullptr},
    {1, 0x100000, true, &AI::SequenceDataSet::compareSpeed},
    {17, -1, false, nullptr},
};

float endTurn(const Animation::Sequence* s) {
    return s->GetTurnBetween(0.0f, s->GetDuration(), false);
}
// The further value of a motion record (its direction of travel); 0 without one.
float furtherValue(const Animation::FollowOnRecord* r) {
    return r ? r->Direction() : 0.0f;
}

// Decides whether a clip enters the set. Both passes of create depend on it giving the same answer
// for the same clip. Chain heads pass at once, and so does a variant without a head to be measured
// against.
bool kept(const Animation::Sequence* s, bool skipEquivalentVariants) {
    if (!skipEquivalentVariants || s->IsVariantChainHead()) return true;
    const Animation::Sequence* head = s->GetVariantChainHead();
    return !head || head == s || !AI::SequenceDataSet::isEquivalentVariant(head, s);
}

// The animation system holds the transition set as its opaque table.
Animation::TransitionTable* asTable(AI::SequenceDataSet* set) {
    return reinterpret_cast<Animation::TransitionTable*>(set);
}
const AI::SequenceDataSet* asSet(const Animation::TransitionTable* table) {
    return reinterpret_cast<const AI::SequenceDataSet*>(table);
}

// A null bank is allowed here, as SEQSET_create then turns to the main bank.
Animation::TransitionTable* createTransitions(Animation::SequenceBank* bank) {
    return asTable(AI::SEQSET_create(AI::SEQSET_TRANSITIONS, bank));
}
int countTransitions(const Animation::TransitionTable* table) {
    return table ? asSet(table)->count : 0;
}
// The values are matched to the view by position, and eight of them are floats, so a swapped pair
// would still compile. The table must not be null and i must be below countTransitions, since
// getEntry checks neither.
Animation::TransitionClipView transitionEntry(const Animation::TransitionTable* table, int i) {
    const AI::SequenceDataEntry& e = *AI::SequenceDataSet::getEntry(asSet(table), i);
    return {e.sequence, e.speed,       e.motionValue,  e.gaitPhase,    e.linkedSpeed,
            e.endTurn,  e.linkedValue, e.moveDistance, e.moveDirection};
}
// Only the local pointer is cleared by destroy; the caller's table pointer is stale afterwards and
// has to be dropped there.
void destroyTransitions(Animation::TransitionTable* table) {
    auto* set = reinterpret_cast<AI::SequenceDataSet*>(table);
    AI::SequenceDataSet::destroy(&set);
}

} // namespace sequence_data_sets_detail

namespace AI {

// Compares instead of returning the difference, which would lose fractions as an int: 1.2 against
// 1.5 gives -0.3, which would truncate to 0 and make the two look equal.
int SequenceDataSet::compareSpeed(const void* a, const void* b) {
    const float sa = static_cast<const SequenceDataEntry*>(a)->speed;
    const float sb = static_cast<const SequenceDataEntry*>(b)->speed;
    return sa > sb ? 1 : (sa < sb ? -1 : 0);
}

// A missing record counts as direction 0, so a clip without one matches a clip whose record says
// 0. The limit is about 0.0139 turns: end turns of 0.25 and 0.26 are equivalent, 0.25 and 0.27 are
// not.
bool SequenceDataSet::isEquivalentVariant(const Animation::Sequence* head,
                                          const Animation::Sequence* sequence) {
    using namespace sequence_data_sets_detail;
    if (head->Id() == sequence->Id()) return true;
    return std::fabs(endTurn(head) - endTurn(sequence)) < kEquivalence &&
           std::fabs(furtherValue(head->GetMotionInfo()) -
                     furtherValue(sequence->GetMotionInfo())) < kEquivalence &&
           std::fabs(furtherValue(head->FollowOn()) - furtherValue(sequence->FollowOn())) <
               kEquivalence;
}

SequenceDataSet* SequenceDataSet::create(int column, int32_t flagsMask, bool skipEquivalentVariants,
                                         Compare compare) {
    Animation::SequenceBank* bank = Animation::MainBank();
    return bank ? create(bank, column, flagsMask, skipEquivalentVariants, compare) : nullptr;
}

SequenceDataSet* SequenceDataSet::create(Animation::SequenceBank* bank, int column,
                                         int32_t flagsMask, bool skipEquivalentVariants,
                                         Compare compare) {
    using namespace sequence_data_sets_detail;
    // The first pass only counts, to size the block. FindNext takes no arguments, so the search
    // position is kept outside this loop and nothing in the loop may start another search on the
    // bank.
    int found = 0, count = 0;
    for (const Animation::Sequence* s = bank->FindFirst(kClipRow, column, flagsMask, false); s;
         s = bank->FindNext()) {
        ++found;
        if (kept(s, skipEquivalentVariants)) ++count;
    }
    // Tests the clips found, not those kept: if the search finds clips but the filter drops them
    // all, the result is a set with count 0 and not null.
    if (found == 0) return nullptr;
    // One block: the header, then the entries.
    const size_t bytes = sizeof(SequenceDataSet) + sizeof(SequenceDataEntry) * size_t(count);
    void* block = System::AllocTagged("AI", "SequenceDataSet", int(bytes), 0, 16, 0);
    if (!block) return nullptr;
    auto* set = static_cast<SequenceDataSet*>(block);
    // Entries can start right after the header because its size is a multiple of pointer
    // alignment, the strictest an entry needs. With 8-byte pointers the header takes 16 bytes and
    // an entry 40, so 100 clips need 4016.
    auto* entries = reinterpret_cast<SequenceDataEntry*>(set + 1);
    set->entries = entries;
    set->count = 0;
    // Must get the same bank, column, mask and filter as the count above; fill has no capacity to
    // check against and would write past the block if it kept more clips.
    fill(set, bank, column, flagsMask, entries, skipEquivalentVariants, compare);
    return set;
}

void SequenceDataSet::fill(SequenceDataSet* set, Animation::SequenceBank* bank, int column,
                           int32_t flagsMask, SequenceDataEntry* entries,
                           bool skipEquivalentVariants, Compare compare) {
    using namespace sequence_data_sets_detail;
    set->count = 0;
    for (const Animation::Sequence* s = bank->FindFirst(kClipRow, column, flagsMask, false); s;
         s = bank->FindNext()) {
        if (!kept(s, skipEquivalentVariants)) continue;
        SequenceDataEntry& e = entries[set->count++];
        // Both records are optional, so the entry is cleared first; otherwise a clip lacking one
        // would show whatever the block held before.
        e = {};
        e.sequence = s;
        if (const Animation::FollowOnRecord* info = s->GetMotionInfo()) {
            e.speed = info->Speed();
            e.gaitPhase = info->GaitPhase();
            e.motionValue = info->Direction();
        }
        if (const Animation::FollowOnRecord* linked = s->FollowOn()) {
            e.linkedSpeed = linked->Speed();
            e.linkedValue = linked->Direction();
        }
        const float duration = s->GetDuration();
        e.endTurn = s->GetTurnBetween(0.0f, duration, false);
        s->GetMoveBetween(0.0f, duration, 0.0f, false, &e.moveDistance, &e.moveDirection);
    }
    // Entries that compare equal (clips of one speed) keep the bank's order: qsort leaves their
    // order to the C library, and machines with different libraries would pick different clips.
    const Compare order = compare ? compare : &SequenceDataSet::compareSpeed;
    // Turns the three-way result into the strict "comes before" that the sort requires. Two clips
    // of speed 2.0 give 0, so neither goes before the other.
    std::stable_sort(entries, entries + set->count,
                     [order](const SequenceDataEntry& a, const SequenceDataEntry& b) {
                         return order(&a, &b) < 0;
                     });
}

const SequenceDataEntry* SequenceDataSet::getEntry(const SequenceDataSet* set, int i) {
    return &set->entries[i];
}

void SequenceDataSet::destroy(SequenceDataSet** holder) {
    // Header and entries are one allocation, so this single call releases both; the entries
    // pointer must not be freed by itself.
    MEM_free(*holder); // null does nothing
    *holder = nullptr;
}

// The id indexes the table directly and unchecked, so the table's rows must stay in the order of
// SequenceDataSetId.
const SequenceDataSetDefinition& SEQSET_definition(int id) {
    return sequence_data_sets_detail::kSets[id];
}

SequenceDataSet* SEQSET_create(int id, Animation::SequenceBank* bank) {
    if (id < 0 || id >= SEQSET_COUNT) return nullptr;
    if (!bank) bank = Animation::MainBank();
    if (!bank) return nullptr;
    const SequenceDataSetDefinition& d = SEQSET_definition(id);
    return SequenceDataSet::create(bank, d.column, d.flagsMask, d.skipEquivalentVariants,
                                   d.compare);
}

void SEQSET_installAnimHooks() {
    using namespace sequence_data_sets_detail;
    // Static, so that the pointer handed over stays valid after this function returns.
    static constexpr Animation::TransitionTableHooks hooks = {
        .create = &createTransitions,
        .count = &countTransitions,
        .entry = &transitionEntry,
        .destroy = &destroyTransitions,
        .isEquivalentVariant = &SequenceDataSet::isEquivalentVariant,
    };
    Animation::ANIM_setTransitionTableHooks(&hooks);
}

} // namespace AI
