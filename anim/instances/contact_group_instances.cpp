/*
 * Plays groups of clips as one instance moved by the blended root motion of their members, and a
 * clip that can branch into others at set frames. The group instances fetch their member blend
 * again for placing, advancing and evaluating, and a step adds to the state that placing set up.
 * The branching clip has no motion of its own: it drives a transition node and copies position and
 * facing back from it. The functions at the end copy a playing instance, or let a fade into
 * locomotion carry on with a new target.
 */
#include "anim/instances/contact_group_instances.h"

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/instances/clip_instance.h"
#include "anim/instances/move_group_instance.h"
#include "platform/maths.h"

namespace Animation {

namespace {

// The motion over the frame that a placement measures its first speed and direction from: the
// first frame, the frame ending at the start time, or the last frame past the end.
void firstFrameWindow(float start, float duration, float* t0, float* t1) {
    // Examples with a duration of 40: a start at 0.4 measures 0 to 1, at 12 it measures 11 to 12,
    // and at 50 it measures 39 to 40. The window is one frame long, so its distance serves as a
    // speed per frame.
    if (start < 1.0f) {
        *t0 = 0.0f;
        *t1 = 1.0f;
    } else if (start <= duration) {
        *t0 = start - 1.0f;
        *t1 = start;
    } else {
        *t0 = duration - 1.0f;
        *t1 = duration;
    }
}

float lastOverlap(const ClipSequence* clip) {
    return clip && clip->SegmentCount() > 0 ? float(clip->Segment(clip->SegmentCount() - 1).overlap)
                                            : 0.0f;
}

// A follow-on record of a member: a clip of its bank plays at the instance's rate and mirror
// from the record's start frame; any other request makes its own instance.
SequenceInstanceRef followOn(const ClipSequence* member, float rate, bool mirror) {
    const FollowOnRecord* record = member ? member->FollowOn() : nullptr;
    // An empty handle means there is nothing to follow, so callers that want to repeat instead
    // test FollowOn() before calling this.
    if (!record) return SequenceInstanceRef();
    if (const ClipSequence* next = member->GetFollowOnClip())
        return MakeInstance<ClipInstance>(next, rate, member->GetFollowOnStartFrame(), mirror);
    return CreateFollowOnInstance(record);
}

} // namespace

// ---- Kinds 10 and 12 --------------------------------------------------------------------------

GroupBlendInstance::GroupBlendInstance(const Sequence* group, float rate, float startTime,
                                       bool mirror, bool wrapFacing)
    : group_(group), rate_(rate), mirror_(mirror), wrapFacing_(wrapFacing), startTime_(startTime) {}

void GroupBlendInstance::Place(const Vector3& position, float facing) {
    const MemberBlend b = Members();
    facing_ = facing;
    position_ = position;
    // The blend's turn up to the start time. Taking it off the base facing gives the facing at
    // frame 0, which EvaluatePose passes on.
    startTurn_ = BlendedTurnBetween(b, 0.0f, startTime_, mirror_, false);
    baseFacing_ = facing;
    time_ = startTime_;
    accumulatedTurn_ = 0.0f;
    float distance, direction;
    BlendedMoveBetween(b, 0.0f, 1.0f, 0.0f, mirror_, &distance, &direction);
    speed_ = distance;
    travelDirection_ = GEOM_wrapTurns(GEOM_wrapTurns(baseFacing_ - startTurn_) + direction);
}

void GroupBlendInstance::Advance(float dt) {
    const MemberBlend b = Members();
    const float t0 = time_;
    time_ = t0 + dt * rate_;
    float distance, direction;
    BlendedMoveBetween(b, t0, time_, t0, mirror_, &distance, &direction);
    if (dt > 0.0f) {
        speed_ = distance / dt;
        travelDirection_ = direction + facing_;
    }
    // Uses the facing from before this step, since the direction is relative to the step's start;
    // facing_ must not be updated earlier.
    position_.x += MATH_sin(direction + facing_) * distance;
    position_.z += MATH_cos(direction + facing_) * distance;
    accumulatedTurn_ = BlendedTurnBetween(b, t0, time_, mirror_, false) + accumulatedTurn_;
    facing_ = accumulatedTurn_ + baseFacing_;
    // Contact timing instances ask for wrapping and contact variants do not, so the turn and
    // facing of a variant are plain sums that may leave the wrapped range.
    if (wrapFacing_) {
        travelDirection_ = GEOM_wrapTurns(travelDirection_);
        accumulatedTurn_ = GEOM_wrapTurns(accumulatedTurn_);
        facing_ = GEOM_wrapTurns(facing_);
    }
}

void GroupBlendInstance::EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) {
    BlendedEvaluatePose(Members(), GEOM_wrapTurns(baseFacing_ - startTurn_), mirror_, time_, pose,
                        caches, layers);
}

bool GroupBlendInstance::SequenceId(uint32_t* out) const {
    if (!group_) return false;
    *out = group_->Id();
    return true;
}

// The base absorbs the change, so the turn already made is kept and the next step continues from
// the new facing.
void GroupBlendInstance::SetFacing(float f) {
    facing_ = f;
    baseFacing_ = f - accumulatedTurn_;
}

bool GroupBlendInstance::UsesBank(const SequenceBank* bank) const {
    // Compares the bank of the group itself; the members are not looked at.
    return group_ && group_->Bank() == bank;
}

ContactVariantInstance::ContactVariantInstance(const Sequence* variant, float key, float rate,
                                               float startTime, bool mirror)
    : GroupBlendInstance(variant, rate, startTime, mirror, false),
      first_(ContactVariant(variant).FirstMember()), key_(key) {
    // Clamped here and not in the base constructor, because the duration comes from first_, which
    // is set only after the base is built. The lower bound comes last, and without a first member
    // the start time ends up as 0.
    const float duration = first_ ? first_->GetDuration() : 0.0f;
    if (startTime_ > duration) startTime_ = duration;
    if (startTime_ < 0.0f) startTime_ = 0.0f;
    if (SequenceInstancePool* pool = SequenceInstancePool::Instance())
        pool->SetTypeTag(this, KIND_CONTACT_VARIANT);
}

SequenceInstanceRef ContactVariantInstance::CreateNext() {
    const ClipSequence* first = first_;
    // Without a follow-on the same variant repeats from frame 0 with its key, rate and mirror. The
    // first member alone decides this, whatever the blend shows.
    if (!first || !first->FollowOn())
        return MakeInstance<ContactVariantInstance>(group_, key_, rate_, 0.0f, mirror_);
    return followOn(first, rate_, mirror_);
}

float ContactVariantInstance::BlendOutTime() const {
    return lastOverlap(first_);
}

float ContactVariantInstance::ExitFacing() const {
    return first_ ? first_->OwnMotionEntry().exitFacing : 0.0f;
}

float ContactVariantInstance::TimeLeft() const {
    const float left = (first_ ? first_->GetDuration() : 0.0f) - time_;
    return rate_ != 0.0f ? left / rate_ : 3.4028235e38f;
}

ContactTimingInstance::ContactTimingInstance(const Sequence* group, float keyFrame, bool mirror)
    : GroupBlendInstance(group, 1.0f, 0.0f, mirror, true), keyFrame_(keyFrame) {
    const ContactTimingGroup timing(group);
    int lowest, highest;
    timing.GetFrameRange(&lowest, &highest);
    // The key frame is limited to the members' range before the nearest member and its scale are
    // derived from it: with a range of 12 to 30, a key of 8 becomes 12. An invalid group or empty
    // range leaves the key as given.
    if (timing.Valid() && lowest <= highest) {
        if (keyFrame_ < float(lowest)) keyFrame_ = float(lowest);
        if (keyFrame_ > float(highest)) keyFrame_ = float(highest);
    }
    nearest_ = timing.GetNearestMember(keyFrame_);
    // The ratio of the nearest member's contact frame to the key frame, 15 / 12 = 1.25 for
    // example. TimeLeft divides by it. A key of 0 or less leaves the scale at its initial value.
    if (keyFrame_ > 0.0f) nearestScale_ = float(timing.ContactFrameOf(nearest_)) / keyFrame_;
    if (SequenceInstancePool* pool = SequenceInstancePool::Instance())
        pool->SetTypeTag(this, KIND_CONTACT_TIMING);
}

SequenceInstanceRef ContactTimingInstance::CreateNext() {
    if (!nearest_) return SequenceInstanceRef();
    // Without a follow-on the nearest member plays on its own as an ordinary clip from frame 0,
    // not as another timed group.
    if (!nearest_->FollowOn()) return MakeInstance<ClipInstance>(nearest_, 1.0f, 0.0f, false);
    return followOn(nearest_, rate_, mirror_);
}

float ContactTimingInstance::BlendOutTime() const {
    return lastOverlap(nearest_);
}

float ContactTimingInstance::ExitFacing() const {
    return nearest_ ? nearest_->OwnMotionEntry().exitFacing : 0.0f;
}

uint16_t ContactTimingInstance::BlendCurve() const {
    return nearest_ ? nearest_->OwnMotionEntry().blendCurve : 0;
}

float ContactTimingInstance::TimeLeft() const {
    if (!nearest_) return 0.0f;
    // With a duration of 60, time 10, scale 1.25 and rate 1, this gives 50 / 1.25 = 40.
    const float divisor = nearestScale_ * rate_;
    const float left = nearest_->GetDuration() - time_;
    return divisor != 0.0f ? left / divisor : 3.4028235e38f;
}

// ---- Kind 11 ----------------------------------------------------------------------------------

Kind11Instance::Kind11Instance(const Sequence* group, float height, float direction, float rate,
                               float startTime, bool mirror)
    : rate_(rate), mirror_(mirror), group_(group), time_(startTime), startTime_(startTime),
      height_(height), direction_(direction) {
    // The child depends on both height and direction and may be null. Members() and Member() then
    // give an empty blend and no clip, which the other methods test for.
    child_ = SelectContactChild(group_, height_, direction_, nullptr);
    if (SequenceInstancePool* pool = SequenceInstancePool::Instance())
        pool->SetTypeTag(this, KIND_CONTACT_CHILD);
}

// Only the choice of child changes. Time, placed facing and turn made are kept, so playback goes
// on at the same time in the new child.
void Kind11Instance::Retarget(float height, float direction) {
    height_ = height;
    direction_ = direction;
    child_ = SelectContactChild(group_, height_, direction_, nullptr);
}

MemberBlend Kind11Instance::Members() const {
    return child_ ? ContactVariant(child_).Blend(height_) : MemberBlend();
}

// Stands in for the blend wherever a single clip is needed: duration, follow-on, last overlap and
// blend curve.
const ClipSequence* Kind11Instance::Member() const {
    return child_ ? ContactVariant(child_).GetNearestMember(height_) : nullptr;
}

void Kind11Instance::Place(const Vector3& position, float facing) {
    facing_ = facing;
    position_ = position;
    placedFacing_ = facing;
    time_ = startTime_;
    turnMade_ = 0.0f;
    const MemberBlend b = Members();
    if (!b.lower) return; // nothing to play: stands where placed
    turnBeforeStart_ = BlendedTurnBetween(b, 0.0f, startTime_, mirror_, false);
    const ClipSequence* member = Member();
    float t0, t1, distance, direction;
    firstFrameWindow(startTime_, member ? member->GetDuration() : 0.0f, &t0, &t1);
    BlendedMoveBetween(b, t0, t1, t0, mirror_, &distance, &direction);
    speed_ = distance;
    travelDirection_ = GEOM_wrapTurns(direction + facing);
}

void Kind11Instance::Advance(float s) {
    const float old = time_;
    // Time moves on even when there is no blend to play; only the motion below is skipped.
    time_ += s * rate_;
    const MemberBlend b = Members();
    if (!b.lower) return;
    float distance, direction;
    BlendedMoveBetween(b, old, time_, old, mirror_, &distance, &direction);
    const ClipSequence* member = Member();
    // Once time passes the nearest member's end, the last speed and direction are held. With a
    // duration of 40, a step landing on 41 still moves the position but leaves both values alone.
    if (s > 0.0f && member && time_ <= member->GetDuration()) {
        speed_ = distance / s;
        travelDirection_ = GEOM_wrapTurns(direction + facing_);
    }
    position_.x += MATH_sin(direction + facing_) * distance;
    position_.z += MATH_cos(direction + facing_) * distance;
    turnMade_ += BlendedTurnBetween(b, old, time_, mirror_, false);
    facing_ = GEOM_wrapTurns(turnMade_ + placedFacing_);
}

void Kind11Instance::EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) {
    const MemberBlend b = Members();
    if (!b.lower) return;
    BlendedEvaluatePose(b, GEOM_wrapTurns(placedFacing_ - turnBeforeStart_), mirror_, time_, pose,
                        caches, layers);
}

SequenceInstanceRef Kind11Instance::CreateNext() {
    const ClipSequence* member = Member();
    if (!member) return SequenceInstanceRef();
    if (member->FollowOn()) return followOn(member, rate_, mirror_);
    // Repeats the group with the same height and direction, so the constructor selects the child
    // afresh.
    return MakeInstance<Kind11Instance>(group_, height_, direction_, rate_, 0.0f, mirror_);
}

float Kind11Instance::BlendOutTime() const {
    return lastOverlap(Member());
}

uint16_t Kind11Instance::BlendCurve() const {
    const ClipSequence* member = Member();
    return member ? member->OwnMotionEntry().blendCurve : 0;
}

bool Kind11Instance::SequenceId(uint32_t* out) const {
    if (!group_) return false;
    out[0] = group_->Id();
    return true;
}

float Kind11Instance::TimeLeft() const {
    const ClipSequence* member = Member();
    if (!member) return 0.0f;
    const float left = member->GetDuration() - time_; // the duration has the overlap off
    return rate_ != 0.0f ? left / rate_ : 3.4028235e38f;
}

void Kind11Instance::SetFacing(float f) {
    facing_ = f;
    placedFacing_ = f - turnMade_;
}

bool Kind11Instance::UsesBank(const SequenceBank* bank) const {
    return group_ && group_->Bank() == bank;
}

// ---- Kind 8 -----------------------------------------------------------------------------------

namespace {

// The motion entries of part i of a sequence: [first, end) as entry offsets of the part.
int partEntryCount(const Sequence* s, int i) {
    const MotionEntry* first = s->GetPartMotionEntry(i, 0);
    if (!first) return 0;
    // Counting starts at 1 because the first entry is known to exist. A part ends where the next
    // part's first entry begins, found by comparing pointers.
    int n = 1;
    if (i + 1 < s->GetPartCount()) {
        const MotionEntry* next = s->GetPartMotionEntry(i + 1, 0);
        for (const MotionEntry* e = s->GetPartMotionEntry(i, n); e && e != next;
             e = s->GetPartMotionEntry(i, ++n)) {
        }
        return n;
    }
    // The last part has no successor to stop at, so its entries are those sharing the first one's
    // exit frame: exit frames 20, 20, 35 count as 2. A null entry also ends the count.
    for (const MotionEntry* e = s->GetPartMotionEntry(i, n); e && e->exitFrame == first->exitFrame;
         e = s->GetPartMotionEntry(i, ++n)) {
    }
    return n;
}

} // namespace

BranchingClipInstance::BranchingClipInstance(const ClipSequence* clip, const SequenceBank* bank,
                                             int32_t character)
    : clip_(clip), bank_(bank) {
    // The node is created empty; the clip itself starts only in Place.
    node_ = MakeInstance<TransitionInstance>(character);
    if (SequenceInstancePool* pool = SequenceInstancePool::Instance())
        pool->SetTypeTag(this, KIND_BRANCHING_CLIP);
}

BranchingClipInstance::~BranchingClipInstance() {
    node_.Release();
}

void BranchingClipInstance::Place(const Vector3& position, float facing) {
    position_ = position;
    facing_ = facing;
    placedFacing_ = facing;
    time_ = 0.0f;
    if (!node_) return;
    // The node must have its position before Start, which places the new child there. SetPosition
    // is called as well because Place only stores the position, while SetPosition also moves a
    // child left from an earlier placement.
    node_->Place(position, facing);
    node_->SetPosition(position);
    SequenceInstanceRef first = MakeInstance<ClipInstance>(clip_, 1.0f, 0.0f, false);
    // A blend time of 0 shows the clip in full at once and releases whatever the node played
    // before.
    if (first) static_cast<TransitionInstance*>(node_.Get())->Start(first, facing, 0.0f, 0);
}

// Looks for a part whose exit frame falls inside this step and takes its first entry whose target
// direction suits wanted_. The step is then split at the exit frame between the old clip and the
// new one. At most one branch is taken per call, because the function returns right after it;
// without a match the node simply advances by the whole step.
void BranchingClipInstance::Advance(float s) {
    const float t = time_;
    auto* node = static_cast<TransitionInstance*>(node_.Get());
    for (int i = 0; node && bank_ && i < clip_->GetPartCount(); ++i) {
        const MotionEntry* head = clip_->GetPartMotionEntry(i, 0);
        if (!head) continue;
        const float f = float(head->exitFrame);
        // The start of the step is included and its end is not, so an exit frame on the boundary
        // is seen once: steps 19 to 20 and 20 to 21 meet frame 20 only in the second. A zero step
        // cannot branch.
        if (!(t <= f && f < t + s)) continue;
        const int n = partEntryCount(clip_, i);
        for (int k = 0; k < n; ++k) {
            const MotionEntry* e = clip_->GetPartMotionEntry(i, k);
            const ClipSequence* target = nullptr;
            float c, lo, hi;
            // An entry is passed over when its index names no clip in the bank or the target has
            // no direction window.
            if (!e || !bank_->GetClip(&target, e->followIndex) ||
                !ContactDirectionWindow(target, &c, &lo, &hi))
                continue;
            const float dir = GEOM_wrapTurns(placedFacing_ + c + e->exitFacing);
            const float err = GEOM_wrapTurns(wanted_ - dir);
            // The window may be uneven around its centre and its limits count as inside: with lo
            // 0.1 and hi 0.2, errors from -0.1 to 0.2 are accepted.
            if (err < -lo || err > hi) continue;
            // Up to the branch frame on the old clip, then on into the new one.
            node->Advance(f - t);
            position_ = node->Position();
            clip_ = target;
            SequenceInstanceRef next = MakeInstance<ClipInstance>(target, 1.0f, 0.0f, false);
            if (next) node->Start(next, facing_ + e->exitFacing, float(e->blendTime), 0);
            // The rest of the step goes to the new clip and its fade. From time 18.5 with a step
            // of 2 and an exit at 20, the old clip gets 1.5 and the new one 0.5.
            node->Advance(t + s - f);
            position_ = node->Position();
            facing_ = node->Facing();
            // Time now counts in the new clip, whose exit frames the next step is tested against.
            time_ = t + s - f;
            return;
        }
    }
    if (node) {
        node->Advance(s);
        position_ = node->Position();
        facing_ = node->Facing();
    }
    time_ = t + s;
}

void BranchingClipInstance::EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) {
    if (node_) node_->EvaluatePose(pose, caches, layers);
}

SequenceInstanceRef BranchingClipInstance::CreateNext() {
    if (clip_->FollowOn()) return followOn(clip_, 1.0f, false);
    // The repeat is a plain clip instance, which no longer looks for branches.
    return MakeInstance<ClipInstance>(clip_, 1.0f, 0.0f, false);
}

float BranchingClipInstance::BlendOutTime() const {
    return lastOverlap(clip_);
}

const Sequence* BranchingClipInstance::GetSequence() const {
    return clip_;
}

float BranchingClipInstance::Speed() const {
    return node_ ? node_->Speed() : 0.0f;
}

float BranchingClipInstance::TravelDirection() const {
    return node_ ? node_->TravelDirection() : 0.0f;
}

bool BranchingClipInstance::SequenceId(uint32_t* out) const {
    // Fails, leaving the output untouched, when there is no node.
    return node_ && node_->SequenceId(out);
}

float BranchingClipInstance::TimeLeft() const {
    // The duration already has the last segment's overlap off.
    return clip_->GetDuration() - time_;
}

void BranchingClipInstance::SetPosition(const Vector3& v) {
    // The node has to be moved too, because the next Advance copies its position back over
    // position_.
    if (node_) node_->SetPosition(v);
    position_ = v;
}

void BranchingClipInstance::SetFacing(float f) {
    facing_ = f;
    // Passed on for the same reason; the node keeps the angle between two fading children.
    if (node_) node_->SetFacing(f);
}

bool BranchingClipInstance::UsesBank(const SequenceBank* bank) const {
    // During a fade the node reports the bank only if both children use it.
    return node_ && node_->UsesBank(bank);
}

// ---- Cloning ----------------------------------------------------------------------------------

SequenceInstanceRef CloneInstance(SequenceInstanceRef instance, const Vector3& position) {
    SequenceInstanceRef out;
    SequenceInstance* in = instance.Get();
    // An empty handle comes back for an empty source and for any kind without a case below,
    // transition nodes included.
    if (!in) return out;
    const float facing = in->Facing();
    switch (in->Kind()) {
    case KIND_MOVE_GROUP: {
        const auto* m = static_cast<const MoveGroupInstance*>(in);
        // The move group takes its direction relative to the facing, so the facing is taken off
        // here and supplied again when the copy is placed.
        out = MakeInstance<MoveGroupInstance>(m->GetMoveGroup(),
                                              GEOM_wrapTurns(m->TravelDirection() - facing),
                                              m->Speed(), m->Phase());
        break;
    }
    case KIND_CLIP: {
        const auto* c = static_cast<const ClipInstance*>(in);
        out = MakeInstance<ClipInstance>(c->Clip(), c->Rate(), c->Time(), c->Mirror());
        break;
    }
    case KIND_BRANCHING_CLIP: {
        const auto* k = static_cast<const BranchingClipInstance*>(in);
        // The copy is a plain clip instance of whichever clip the source has branched to, without
        // its node or any fade in progress.
        out = MakeInstance<ClipInstance>(k->Clip(), 1.0f, k->Time(), false);
        break;
    }
    case KIND_CONTACT_CHILD: {
        const auto* k = static_cast<const Kind11Instance*>(in);
        out = MakeInstance<Kind11Instance>(k->GetSequence(), k->Height(), k->Direction(), k->Rate(),
                                           k->Time(), k->Mirror());
        break;
    }
    default:
        break;
    }
    // Placing starts the copy at the source's time, passed above as the start time. A clip that
    // ran past its end is clamped to the end by its constructor.
    if (out) out->Place(position, facing);
    return out;
}

SequenceInstanceRef ContinueLocomotion(const SequenceInstanceRef& nodeRef, float ownerFacing) {
    if (!nodeRef || nodeRef->Kind() != KIND_TRANSITION) return SequenceInstanceRef();
    auto* node = static_cast<TransitionInstance*>(nodeRef.Get());
    // Refers to the node's own slot, so SetCurrent below changes what it holds. Everything needed
    // from the old move group has to be read before that call.
    const SequenceInstanceRef& target = node->Current().child;
    // In the middle of a fade into a move group, only the target is swapped for a copy turned to
    // the owner's facing. The same node is returned, so the fade carries on from its present
    // weight.
    if (node->BlendTimeLeft() > 0.0f && target && target->Kind() == KIND_MOVE_GROUP) {
        const auto* m = static_cast<const MoveGroupInstance*>(target.Get());
        SequenceInstanceRef copy = MakeInstance<MoveGroupInstance>(
            m->GetMoveGroup(), GEOM_wrapTurns(m->TravelDirection() - m->Facing()), m->Speed(),
            m->Phase());
        if (!copy) return SequenceInstanceRef();
        copy->Place(m->Position(), ownerFacing);
        static_cast<MoveGroupInstance*>(copy.Get())->SetTravelDirection(ownerFacing);
        // The copy is already placed, so the node takes over its facing instead of placing it
        // again.
        node->SetCurrent(copy, true);
        return nodeRef;
    }
    // In all other cases the fade is given up and the current child is copied at the node's
    // position. The result is empty if that child is missing or of a kind CloneInstance does not
    // copy.
    return CloneInstance(target, node->Position());
}

} // namespace Animation
