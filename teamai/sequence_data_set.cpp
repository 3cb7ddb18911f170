/*
 * Gathers the clips of one bank cell into an array of motion figures, sorted once and then read by
 * index. createFrom searches the bank, has describe summarise each clip, sorts the results in a
 * temporary vector and copies them into an array the set owns. SEQUENCE_areEquivalent also goes
 * through describe, so the variant filter compares the same figures that the entries hold. The
 * caller keeps the set until it passes it to destroy.
 */
#include "teamai/sequence_data_set.h"

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/pose/animation_manager.h"
#include "platform/maths.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace AI {

void SequenceDataSet::describe(const Animation::ClipSequence* clip, SequenceDataEntry* out) {
    *out = {};
    out->sequence = clip;
    if (!clip) return;
    // Only a move-group record fills the start figures. With a record of another kind, or none,
    // they stay 0, so a speed of 0 can also mean that nothing was recorded.
    if (const Animation::FollowOnRecord* info = clip->GetMotionInfo();
        info && info->kind == Animation::BankStream::kFollowOnMoveGroup) {
        out->startSpeed = info->Speed();
        out->startTravel = info->Direction();
        out->startPhase = info->GaitPhase();
    }
    if (const Animation::FollowOnRecord* next = clip->FollowOn();
        next && next->kind == Animation::BankStream::kFollowOnMoveGroup) {
        out->endSpeed = next->Speed();
        out->endTravel = next->Direction();
    }
    const float span = clip->Duration();
    out->turn = clip->GetTurnBetween(0.0f, span, false);
    clip->GetMoveBetween(0.0f, span, 0.0f, false, &out->moveDistance, &out->moveDirection);
}

bool SEQUENCE_areEquivalent(const Animation::Sequence* a, const Animation::Sequence* b) {
    if (!a || !b) return false;
    if (a->Id() == b->Id()) return true;
    // The type check has to come before the casts below, since describe reads both as clips.
    if (a->TypeCode() != Animation::BankStream::TYPE_CLIP ||
        b->TypeCode() != Animation::BankStream::TYPE_CLIP)
        return false;
    SequenceDataEntry x, y;
    SequenceDataSet::describe(static_cast<const Animation::ClipSequence*>(a), &x);
    SequenceDataSet::describe(static_cast<const Animation::ClipSequence*>(b), &y);
    // Equal to 5 degrees. Differences are wrapped first, so turns of 0.497 and -0.497 count as
    // 0.006 apart, not 0.994. Speeds are not compared: clips differing only in speed are
    // equivalent.
    constexpr float kClose = 1.0f / 72.0f;
    return std::fabs(GEOM_wrapTurns(x.turn - y.turn)) < kClose &&
           std::fabs(GEOM_wrapTurns(x.startTravel - y.startTravel)) < kClose &&
           std::fabs(GEOM_wrapTurns(x.endTravel - y.endTravel)) < kClose;
}

SequenceDataSet* SequenceDataSet::create(int column, int32_t mask, bool filter, Compare compare) {
    return createFrom(Animation::MainBank(), column, mask, filter, compare);
}

SequenceDataSet* SequenceDataSet::createFrom(Animation::SequenceBank* bank, int column,
                                             int32_t mask, bool filter, Compare compare) {
    if (!bank) return nullptr;
    std::vector<SequenceDataEntry> found;
    for (const Animation::Sequence* s = bank->FindFirst(1, column, mask, false); s;
         s = bank->FindNext()) {
        if (s->TypeCode() != Animation::BankStream::TYPE_CLIP) continue;
        // A variant whose chain head is null is kept, because the comparison returns false for
        // null.
        if (filter && !s->IsVariantChainHead() &&
            SEQUENCE_areEquivalent(s, s->GetVariantChainHead()))
            continue;
        SequenceDataEntry e;
        describe(static_cast<const Animation::ClipSequence*>(s), &e);
        found.push_back(e);
    }
    if (!compare)
        compare = [](const SequenceDataEntry& a, const SequenceDataEntry& b) {
            return a.startSpeed < b.startSpeed;
        };
    std::stable_sort(found.begin(), found.end(), compare);
    SequenceDataSet* set = new (std::nothrow) SequenceDataSet();
    if (!set) return nullptr;
    // A search without results still gives a valid set with count 0; null is left to mean no bank
    // or no memory.
    if (!found.empty()) {
        set->entries_ = new (std::nothrow) SequenceDataEntry[found.size()];
        if (!set->entries_) {
            delete set;
            return nullptr;
        }
        std::copy(found.begin(), found.end(), set->entries_);
        set->count_ = int(found.size());
    }
    return set;
}

void SequenceDataSet::destroy(SequenceDataSet* set) {
    if (!set) return;
    delete[] set->entries_;
    delete set;
}

const SequenceDataEntry* SequenceDataSet::getEntry(int index) const {
    return index >= 0 && index < count_ ? &entries_[index] : nullptr;
}

} // namespace AI
