/*
 * Saves a controller's playing animations as compact records and turns one record, or a point
 * between two, back into a pose. Writing walks the instance tree through a RecordWriter. Reading
 * measures each record against its limit, splits transitions into views of current and previous
 * child, and evaluates these into pose stacks. A record is a lone none marker, a sequence id with
 * a fixed number of words, or a transition holding nested records. Where two records match their
 * values are interpolated; otherwise both are evaluated and their poses blended.
 */
#include "anim/replay/replay_record.h"

#include <cmath>
#include <cstring>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/instances/clip_instance.h"
#include "anim/instances/move_group_instance.h"
#include "anim/pose/animation_manager.h"
#include "anim/pose/pose_list.h"
#include "anim/pose/pose_ops.h"
#include "anim/pose/pose_tree.h"
#include "platform/maths.h"

namespace replay_record_detail {

// Assembles the word byte by byte, lowest first, so records read the same on any machine and need
// no alignment.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t getI(const uint8_t* p) {
    return int32_t(get32(p));
}
float getF(const uint8_t* p) {
    const uint32_t w = get32(p);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
void put32(uint8_t* p, uint32_t w) {
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
}
void putF(uint8_t* p, float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    put32(p, w);
}

// Words after the id by the type of sequence a record plays; -1 for a type without a record.
int wordsAfterId(uint32_t type) {
    // With the id, a type 1 record takes 16 bytes and one of type 3, 4 or 6 takes 20.
    switch (type) {
    case 1:
        return 3;
    case 3:
    case 4:
    case 6:
        return 4;
    default:
        return -1;
    }
}

const Animation::Sequence* resolve(const uint8_t* record) {
    const Animation::Sequence* s = nullptr;
    if (!Animation::SequenceBankList::FindSequence(get32(record), &s)) return nullptr;
    return s;
}

// The time line a clip-like record's time runs on.
float durationOf(const Animation::Sequence* s) {
    if (s->TypeCode() == 1) return s->GetDuration();
    const auto* group = static_cast<const Animation::GroupSequence*>(s);
    // A group sequence runs on its first member's duration. A result of 0, for an empty group or
    // another kind of member, makes timeBetween skip its wrap.
    const Animation::Sequence* first = group->MemberCount() > 0 ? group->Member(0) : nullptr;
    return first && first->TypeCode() == 1 ? first->GetDuration() : 0.0f;
}

// A start later than the end means the animation looped in between. For a = 1.75, b = 0.25, h =
// 0.75 and a duration of 2 the way is 0.5, giving 1.75 + 0.375 = 2.125, which wraps to 0.125.
float timeBetween(float a, float b, float h, float duration) {
    if (a > b && duration > 0.0f) return std::fmod(a + h * (duration + b - a), duration);
    return a + h * (b - a);
}

// The difference is wrapped before it is scaled, so going from 0.9 to 0.1 adds 0.2 turns across
// the seam and does not run back by 0.8.
float turnBetween(float a, float b, float h) {
    return GEOM_wrapTurns(a + h * GEOM_wrapTurns(b - a));
}

Animation::PoseList* poseList() {
    Animation::AnimationManager* m = Animation::AnimationManager::Instance();
    return m ? m->GetPoseList() : nullptr;
}

// Byte offsets as the readers use them: id at 0, mirror flag at 4, time at 8, facing at 12.
void writeClip(const Animation::ClipInstance* clip, Animation::RecordWriter* out) {
    uint32_t id = 0;
    if (!clip->SequenceId(&id)) {
        out->Word(uint32_t(Animation::kRecordNone));
        return;
    }
    out->Word(id);
    out->Word(clip->Mirror() ? 1 : 0);
    out->Float(clip->Time());
    out->Float(GEOM_wrapTurns(clip->BaseFacing() - clip->StartTurn()));
}

// Layout: marker, size, current child's record, then while blending the previous child's record
// and the weight, and last the curve word. The size counts its own word and the body but neither
// the marker nor the curve, so one 16-byte clip gives size 20 and 28 bytes in all.
void writeTransition(const Animation::TransitionInstance* node, Animation::RecordWriter* out) {
    out->Word(uint32_t(Animation::kRecordTransition));
    uint8_t* sizeWord = out->at;
    out->Word(0);
    const Animation::TransitionInstance::Slot& current = node->Current();
    const Animation::TransitionInstance::Slot& previous = node->Previous();
    if (current.child) Animation::WriteInstanceRecord(current.child.Get(), out);
    // The previous child is stored only while it still shows. Without it the curve word holds the
    // none marker.
    const bool blending = current.child && current.weight < 1.0f && previous.child;
    if (blending) {
        Animation::WriteInstanceRecord(previous.child.Get(), out);
        out->Float(current.weight);
    }
    // The size is known only once the children are written, so it is filled in afterwards. In a
    // full buffer the size word may never have got its four bytes, and writing it could run past
    // the end.
    if (!out->full) put32(sizeWord, uint32_t(out->at - sizeWord));
    out->Word(blending ? current.curve : uint32_t(Animation::kRecordNone));
}

// Slot 0 is the current child and slot 1 the previous one. The blend weight is the previous
// child's share, 1 less the curve's value. When no scratch stack is free, the current child stands
// alone.
void evaluateTransition(Animation::PoseStack* pose, const Animation::TransitionRecordView& v,
                        Animation::EvaluatorCaches* caches, bool layers) {
    if (v.slots[0].bytes == 0) return;
    Animation::EvaluateRecord(pose, v.slots[0].record, v.slots[0].bytes, caches, layers);
    if (v.slots[1].bytes == 0) return;
    Animation::PoseStack* scratch = Animation::POSE_takeScratch(0);
    if (!scratch) return;
    Animation::EvaluateRecord(scratch, v.slots[1].record, v.slots[1].bytes, caches, layers);
    Animation::POSE_blend(pose, scratch,
                          1.0f - Animation::BlendCurve(uint32_t(v.curve), 1.0f - v.weight));
    Animation::POSE_releaseScratch(scratch);
}

// Evaluates the interpolation of two matching sequence records (or a's alone when the sequence
// has none).
void evaluateBetween(Animation::PoseStack* pose, const Animation::RecordSlot& a,
                     const Animation::RecordSlot& b, float h, Animation::EvaluatorCaches* caches,
                     bool layers) {
    // Twenty bytes hold the longest sequence record. Testing the length first keeps the copy
    // inside the buffer, and a longer record, such as a transition with children, is played from a
    // alone.
    uint8_t mixed[20];
    if (a.bytes <= sizeof mixed && Animation::InterpolateRecords(a.record, b.record, h, mixed))
        Animation::EvaluateRecord(pose, mixed, a.bytes, caches, layers);
    else
        Animation::EvaluateRecord(pose, a.record, a.bytes, caches, layers);
}

} // namespace replay_record_detail

namespace Animation {

namespace rrd = replay_record_detail;

// A word is written whole or not at all. Once full is set it stays set, so no later word can land
// after a gap.
void RecordWriter::Word(uint32_t w) {
    if (full || end - at < 4) {
        full = true;
        return;
    }
    rrd::put32(at, w);
    at += 4;
}

void RecordWriter::Float(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    Word(w);
}

// Instances nest, so this and writeTransition call each other down the tree. A null instance or a
// kind without a record still writes one word, which keeps the enclosing record readable.
void WriteInstanceRecord(const SequenceInstance* instance, RecordWriter* out) {
    if (!instance) {
        out->Word(uint32_t(kRecordNone));
        return;
    }
    switch (instance->Kind()) {
    case KIND_TRANSITION:
        rrd::writeTransition(static_cast<const TransitionInstance*>(instance), out);
        return;
    case KIND_CLIP:
        rrd::writeClip(static_cast<const ClipInstance*>(instance), out);
        return;
    case KIND_MOVE_GROUP: {
        uint8_t record[MoveGroupRecord::kBytes];
        static_cast<const MoveGroupInstance*>(instance)->WriteRecord(record);
        // The words pass through the writer one at a time, so its bounds check covers this record
        // too.
        for (int i = 0; i < MoveGroupRecord::kBytes; i += 4)
            out->Word(rrd::get32(record + i));
        return;
    }
    case KIND_STEERED_MOVE_GROUP:
        // On the spot: the record of the move group it shuffles with.
        WriteInstanceRecord(static_cast<const SteeredMoveGroupInstance*>(instance)->Inner().Get(),
                            out);
        return;
    default:
        out->Word(uint32_t(kRecordNone));
        return;
    }
}

// Three head floats come first, 12 bytes, then the root transition.
void WriteControllerRecord(const TransitionInstance* root, RecordWriter* out) {
    for (int i = 0; i < 3; ++i)
        out->Float(root ? root->head[i] : 0.0f);
    if (root)
        rrd::writeTransition(root, out);
    else {
        // An empty transition: marker, a size of 4 that covers just the size word, and no curve.
        // With the head this makes 24 bytes.
        out->Word(uint32_t(kRecordTransition));
        out->Word(4);
        out->Word(uint32_t(kRecordNone));
    }
}

// Returns the record's full length, or 0 when it cannot be read or would pass the limit. Callers
// can therefore read any word inside a nonzero length.
size_t RecordBytes(const uint8_t* p, const uint8_t* limit) {
    if (!p || limit - p < 4) return 0;
    const int32_t first = rrd::getI(p);
    size_t bytes = 0;
    if (first == kRecordNone) {
        bytes = 4;
    } else if (first == kRecordTransition) {
        // The shortest transition is marker, size and curve.
        if (limit - p < 12) return 0;
        const uint32_t size = rrd::get32(p + 4);
        if (size < 4) return 0;
        // The 8 bytes added are the marker and the final curve word, which the size leaves out.
        bytes = size_t(size) + 8;
    } else {
        // The length of a sequence record follows from the sequence's type, so an id that is not
        // found in the banks makes the record unreadable.
        const Sequence* s = rrd::resolve(p);
        const int words = s ? rrd::wordsAfterId(s->TypeCode()) : -1;
        if (words < 0) return 0;
        bytes = 4 + 4 * size_t(words);
    }
    return bytes <= size_t(limit - p) ? bytes : 0;
}

// Returns false, with the cursor unmoved, only if there is no whole transition at the cursor.
// Unreadable children still give true with empty slots, and the cursor passes the record by its
// stated size.
bool ParseTransitionRecord(TransitionRecordView* view, const uint8_t** cursor,
                           const uint8_t* limit) {
    *view = TransitionRecordView{{{nullptr, 0}, {nullptr, 0}}, 0.0f, kRecordNone};
    const uint8_t* p = *cursor;
    const size_t total = RecordBytes(p, limit);
    if (total == 0 || rrd::getI(p) != kRecordTransition) return false;
    const uint8_t* body = p + 8;
    const uint8_t* end = p + total - 4; // the final word
    view->curve = rrd::getI(end);
    *cursor = p + total;
    if (body < end) {
        const size_t first = RecordBytes(body, end);
        if (first == 0) return true; // unreadable: plays nothing
        view->slots[0] = {body, first};
        const uint8_t* second = body + first;
        // A second record needs the weight after it, so four bytes or fewer left over cannot hold
        // both.
        if (second < end && end - second > 4) {
            const size_t bytes = RecordBytes(second, end - 4);
            // The second record has to end exactly at the weight. With two 16-byte clips the body
            // starts at 8, the second clip at 24, the weight is at 40 and the curve at 44.
            if (bytes != 0 && second + bytes + 4 == end) {
                view->slots[1] = {second, bytes};
                view->weight = rrd::getF(end - 4);
            }
        }
    }
    if (view->slots[1].bytes == 0) view->curve = kRecordNone;
    return true;
}

// Tells whether two records can be interpolated value by value: same id, and equal in the word
// that cannot be mixed, such as a clip's mirror flag. Two transitions match by their marker alone,
// whatever they hold.
bool RecordsMatch(const uint8_t* a, const uint8_t* b) {
    const int32_t wa = rrd::getI(a);
    if (wa != rrd::getI(b) || wa == kRecordNone) return false;
    if (wa == kRecordTransition) return true;
    const Sequence* s = rrd::resolve(a);
    if (!s) return true;
    switch (s->TypeCode()) {
    case 1:
    case 3:
        return rrd::get32(a + 4) == rrd::get32(b + 4);
    case 4:
        return rrd::get32(a + 16) == rrd::get32(b + 16);
    default:
        return true;
    }
}

bool InterpolateRecords(const uint8_t* a, const uint8_t* b, float h, uint8_t out[20]) {
    const Sequence* s = rrd::resolve(a);
    const int words = s ? rrd::wordsAfterId(s->TypeCode()) : -1;
    // Starting from a copy of a leaves the id and the words not mixed below as they are in a.
    std::memcpy(out, a, words > 0 ? 4 + 4 * size_t(words) : 4);
    if (!s || words < 0) return false;
    switch (s->TypeCode()) {
    case 1:
    case 3: {
        const float duration = rrd::durationOf(s);
        rrd::putF(out + 8, rrd::timeBetween(rrd::getF(a + 8), rrd::getF(b + 8), h, duration));
        rrd::putF(out + 12, rrd::turnBetween(rrd::getF(a + 12), rrd::getF(b + 12), h));
        if (s->TypeCode() == 3)
            rrd::putF(out + 16, rrd::getF(a + 16) + h * (rrd::getF(b + 16) - rrd::getF(a + 16)));
        return true;
    }
    // For this type the time is at 4 and the turn at 8. The word at 16 is copied from a, and
    // RecordsMatch asks for it to be equal.
    case 4: {
        const float duration = rrd::durationOf(s);
        rrd::putF(out + 4, rrd::timeBetween(rrd::getF(a + 4), rrd::getF(b + 4), h, duration));
        rrd::putF(out + 8, rrd::turnBetween(rrd::getF(a + 8), rrd::getF(b + 8), h));
        const int32_t ka = rrd::getI(a + 12), kb = rrd::getI(b + 12);
        // The cast cuts off the fraction: from 10 to 13 at h = 0.5 gives 11.5, stored as 11.
        rrd::put32(out + 12, uint32_t(int32_t(float(ka) + h * float(kb - ka))));
        return true;
    }
    case 6:
        rrd::putF(out + 4, rrd::getF(a + 4) + h * (rrd::getF(b + 4) - rrd::getF(a + 4)));
        // Only the difference is wrapped, not the sum, so the result runs on from a's value
        // without a jump; the two angles after it are wrapped as a whole.
        rrd::putF(out + 8,
                  rrd::getF(a + 8) + h * GEOM_wrapTurns(rrd::getF(b + 8) - rrd::getF(a + 8)));
        rrd::putF(out + 12, rrd::turnBetween(rrd::getF(a + 12), rrd::getF(b + 12), h));
        rrd::putF(out + 16, rrd::turnBetween(rrd::getF(a + 16), rrd::getF(b + 16), h));
        return true;
    default:
        return false;
    }
}

// Adds a record's animation to the stack. A none marker, an unreadable record or an unknown
// sequence leaves the stack as it was.
void EvaluateRecord(PoseStack* pose, const uint8_t* record, size_t bytes, EvaluatorCaches* caches,
                    bool layers) {
    if (!record || bytes < 4) return;
    const int32_t first = rrd::getI(record);
    if (first == kRecordNone) return;
    if (first == kRecordTransition) {
        TransitionRecordView view;
        const uint8_t* cursor = record;
        // Without a second view the fraction is not used, so a nested transition is played just as
        // it was recorded.
        if (ParseTransitionRecord(&view, &cursor, record + bytes))
            EvaluateRecordPair(pose, view, nullptr, 0.0f, caches, layers);
        return;
    }
    const Sequence* s = rrd::resolve(record);
    // The length check comes before the words are read, since the caller's byte count may be
    // shorter than the type requires.
    if (!s || RecordBytes(record, record + bytes) == 0) return;
    switch (s->TypeCode()) {
    case 1:
        EvaluateClipPose(static_cast<const ClipSequence*>(s), rrd::getF(record + 12),
                         rrd::get32(record + 4) != 0, rrd::getF(record + 8), pose, caches, layers);
        return;
    case 6:
        EvaluateMoveGroupRecord(pose, record, caches, layers);
        return;
    default:
        return; // no record evaluation for the type
    }
}

// Matching children are interpolated as records, which moves the animation's time smoothly and
// needs fewer nodes. Anything else falls through to evaluating both sides whole and blending them
// by the fraction.
void EvaluateRecordPair(PoseStack* pose, const TransitionRecordView& a,
                        const TransitionRecordView* b, float fraction, EvaluatorCaches* caches,
                        bool layers) {
    const bool aPrev = a.slots[1].bytes != 0;
    if (fraction < 1.0f && b && a.slots[0].bytes && b->slots[0].bytes &&
        RecordsMatch(a.slots[0].record, b->slots[0].record)) {
        const bool bPrev = b->slots[1].bytes != 0;
        if (!aPrev && !bPrev) {
            rrd::evaluateBetween(pose, a.slots[0], b->slots[0], fraction, caches, layers);
            return;
        }
        if (aPrev && bPrev && RecordsMatch(a.slots[1].record, b->slots[1].record)) {
            PoseStack* scratch = POSE_takeScratch(0);
            // The scratch stack is taken before the pose is written, so if none is free the code
            // below still starts from an untouched pose.
            if (scratch) {
                rrd::evaluateBetween(pose, a.slots[0], b->slots[0], fraction, caches, layers);
                rrd::evaluateBetween(scratch, a.slots[1], b->slots[1], fraction, caches, layers);
                const float v = BlendCurve(uint32_t(a.curve), 1.0f - a.weight);
                const float w = BlendCurve(uint32_t(b->curve), 1.0f - b->weight);
                // The curve values are mixed before the blend. With v = 0.8, w = 0.6 and a
                // fraction of 0.5 the current child counts 0.7 and the previous one 0.3.
                POSE_blend(pose, scratch, 1.0f - (v + fraction * (w - v)));
                POSE_releaseScratch(scratch);
                return;
            }
        }
    }
    // If a plays nothing the pose stays empty, and the blend below then takes b's layers whole,
    // whatever the fraction.
    rrd::evaluateTransition(pose, a, caches, layers);
    if (!b || b->slots[0].bytes == 0) return;
    PoseStack* scratch = POSE_takeScratch(0);
    if (!scratch) return;
    // This may take a second scratch stack for b's own previous child while the first is still
    // held.
    rrd::evaluateTransition(scratch, *b, caches, layers);
    POSE_blend(pose, scratch, fraction);
    POSE_releaseScratch(scratch);
}

// Both records start with the 12-byte head, followed by the transition. The head is filled before
// the transitions are parsed, so it may be written even when the result is false.
bool EvaluateReplayPose(Pose* out, const uint8_t* a, size_t aBytes, const uint8_t* b, size_t bBytes,
                        float x, EvaluatorCaches* caches, float head[3]) {
    if (!out || !a || aBytes < 12) return false;
    const bool haveB = b && bBytes >= 12;
    for (int i = 0; i < 3; ++i) {
        const float ha = rrd::getF(a + 4 * i);
        const float hb = haveB ? rrd::getF(b + 4 * i) : ha;
        // Yaw and pitch run straight; the lean is an angle.
        head[i] = i < 2 ? ha + x * (hb - ha) : rrd::turnBetween(ha, hb, x);
    }
    TransitionRecordView va, vb;
    const uint8_t* cursor = a + 12;
    // The record a has to be readable, while an unreadable b is dropped and a plays alone.
    if (!ParseTransitionRecord(&va, &cursor, a + aBytes)) return false;
    bool bOk = false;
    if (haveB) {
        cursor = b + 12;
        bOk = ParseTransitionRecord(&vb, &cursor, b + bBytes);
    }
    PoseList* list = rrd::poseList();
    PoseStack* stack = list ? list->AllocPoseStack() : nullptr;
    if (!stack) return false;
    // At the end of the interval b is evaluated alone, which avoids evaluating a for a share of
    // nothing.
    if (bOk && x >= 1.0f)
        EvaluateRecordPair(stack, vb, nullptr, 0.0f, caches, false);
    else
        EvaluateRecordPair(stack, va, bOk ? &vb : nullptr, x, caches, false);
    // The stack came from the manager's list, so the manager exists here. The bind pose goes in
    // first because evaluation writes just the parts its sources cover.
    AnimationManager::Instance()->ResetPoseToBindPose(out);
    // A threshold of 0 lets only weights at or beyond 0 and 1 skip a side. The stack is given back
    // afterwards, since evaluation reads its nodes.
    PoseStack::Evaluate(stack, out, false, 0.0f);
    list->FreePoseStack(stack);
    return true;
}

} // namespace Animation
