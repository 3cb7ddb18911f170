/*
 * Plays one clip with its root motion, and cross-fades between two playing instances held in the
 * two slots of a transition node. A clip instance must be placed before it advances, because
 * placing sets the time, position and base facing that each step then adds to. The transition node
 * forwards time to its children, then copies position and facing from the current one, which also
 * answers its queries for speed, time and sequence. A new child takes the slot of the less visible
 * one, so at most two are held.
 */
#include "anim/instances/clip_instance.h"

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "platform/maths.h"

namespace Animation {

// ---- Clip --------------------------------------------------------------------------------------

ClipInstance::ClipInstance(const ClipSequence* clip, float rate, float startTime, bool mirror)
    : rate_(rate), mirror_(mirror), clip_(clip), startTime_(startTime) {
    const float duration = clip->GetDuration();
    if (startTime_ < 0.0f) startTime_ = 0.0f;
    if (startTime_ > duration) startTime_ = duration;
    if (SequenceInstancePool* pool = SequenceInstancePool::Instance())
        pool->SetTypeTag(this, KIND_CLIP);
}

void ClipInstance::Place(const Vector3& position, float facing) {
    facing_ = facing;
    position_ = position;
    // The turn the clip makes before its start frame. Taken off the base facing, it gives the
    // facing at frame 0, which pose evaluation and the travel direction below start from.
    startTurn_ = clip_->GetTurnBetween(0.0f, startTime_, mirror_, &memo_);
    baseFacing_ = facing;
    time_ = startTime_;
    accumulatedTurn_ = 0.0f;
    // The motion of the frame around the start gives the first speed and direction.
    const float s = startTime_, duration = clip_->GetDuration();
    // The window is one frame long, so the distance can be used directly as a speed per frame. A
    // start at 0.5 measures 0.5 to 1.5, a start at 10 measures 9 to 10.
    float t0 = duration - 1.0f, t1 = duration;
    if (s < 1.0f) {
        t0 = s;
        t1 = s + 1.0f;
    } else if (s <= duration) {
        t0 = s - 1.0f;
        t1 = s;
    }
    float distance, direction;
    clip_->GetMoveBetween(t0, t1, t0, mirror_, &distance, &direction, &memo_);
    speed_ = distance;
    travelDirection_ = GEOM_wrapTurns(GEOM_wrapTurns(baseFacing_ - startTurn_) + direction);
}

void ClipInstance::Advance(float dt) {
    const float t0 = time_;
    time_ = t0 + dt * rate_;
    float distance, direction;
    clip_->GetMoveBetween(t0, time_, t0, mirror_, &distance, &direction, &memo_);
    // A zero step keeps the last speed and direction, and there is nothing to divide by.
    if (dt > 0.0f) {
        speed_ = distance / dt;
        travelDirection_ = GEOM_wrapTurns(direction + facing_);
    }
    // The direction is relative to the facing at the start of the step, so the position must be
    // moved before facing_ is updated below.
    const float way = direction + facing_;
    float sine, cosine;
    MATH_sincos(&way, &sine, &cosine);
    position_.x += sine * distance;
    position_.z += cosine * distance;
    accumulatedTurn_ =
        GEOM_wrapTurns(clip_->GetTurnBetween(t0, time_, mirror_, &memo_) + accumulatedTurn_);
    // Facing is rebuilt from the base plus the total turn instead of being summed itself;
    // SetFacing relies on this.
    facing_ = GEOM_wrapTurns(accumulatedTurn_ + baseFacing_);
}

// Without a follow-on record the clip loops: a new instance from frame 0 with the same rate and
// mirror. A follow-on clip inherits rate and mirror too, while other requests go through
// CreateFollowOnInstance, which for clips uses rate 1 and no mirror.
SequenceInstanceRef ClipInstance::CreateNext() {
    const FollowOnRecord* record = clip_->FollowOn();
    if (!record) return MakeInstance<ClipInstance>(clip_, rate_, 0.0f, mirror_);
    if (const ClipSequence* next = clip_->GetFollowOnClip())
        return MakeInstance<ClipInstance>(next, rate_, clip_->GetFollowOnStartFrame(), mirror_);
    return CreateFollowOnInstance(record);
}

float ClipInstance::BlendOutTime() const {
    return float(clip_->Segment(clip_->SegmentCount() - 1).overlap);
}

float ClipInstance::ExitFacing() const {
    return clip_->OwnMotionEntry().exitFacing;
}

uint16_t ClipInstance::BlendCurve() const {
    return clip_->OwnMotionEntry().blendCurve;
}

const Sequence* ClipInstance::GetSequence() const {
    return clip_;
}

bool ClipInstance::SequenceId(uint32_t* out) const {
    *out = clip_->Id();
    return true;
}

float ClipInstance::TimeLeft() const {
    const float left = clip_->GetDuration() - time_;
    // Frames left become time at the playback rate: 30 frames at rate 2 last 15. A stopped clip
    // never ends, so it reports the largest float.
    return rate_ != 0.0f ? left / rate_ : 3.4028235e38f;
}

void ClipInstance::SetFacing(float f) {
    facing_ = f;
    // Shifts the base so the turn made so far still adds up to the new facing. With 0.1 turned, a
    // facing of 0.3 gives a base of 0.2, and the next step continues from 0.3.
    baseFacing_ = f - accumulatedTurn_;
}

float ClipInstance::GetEntryBlendTime() const {
    const MotionEntry* e = clip_->GetMotionEntry();
    return e ? float(e->blendTime) : 0.0f;
}

uint16_t ClipInstance::GetEntryBlendCurve() const {
    const MotionEntry* e = clip_->GetMotionEntry();
    return e ? e->blendCurve : 0;
}

bool ClipInstance::UsesBank(const SequenceBank* bank) const {
    return clip_->Bank() == bank;
}

SequenceInstanceRef CreateFollowOnInstance(const FollowOnRecord* record) {
    if (!record) return SequenceInstanceRef();
    if (record->kind == BankStream::kFollowOnMoveGroup) return CreateMoveGroupInstance(record);
    if (record->kind != BankStream::kFollowOnClip) return SequenceInstanceRef();
    const SequenceBank* bank = SequenceBankList::FindBank(record->bank);
    const ClipSequence* clip = nullptr;
    // Index 0 is tried only after the requested index fails. The handle stays empty when the bank
    // is not found or neither index yields a clip.
    if (!bank || (!bank->GetClip(&clip, record->index) && !bank->GetClip(&clip, 0)))
        return SequenceInstanceRef();
    return MakeInstance<ClipInstance>(clip, 1.0f, record->StartFrame(), false);
}

// ---- Transition node ---------------------------------------------------------------------------

TransitionInstance::TransitionInstance(int32_t character)
    : character_(character), current_(&slots_[0]), previous_(&slots_[1]) {}

TransitionInstance::~TransitionInstance() {
    slots_[0].child.Release();
    slots_[1].child.Release();
}

void TransitionInstance::Advance(float dt) {
    auto advance = [dt](Slot* slot) {
        if (slot->child) {
            // The child may drop handles while it advances: hold it for the call.
            SequenceInstanceRef hold(slot->child);
            hold->Advance(dt);
        }
        const float w = slot->weight + dt * slot->weightRate;
        slot->weight = w < 0.0f ? 0.0f : w > 1.0f ? 1.0f : w;
    };
    // The current slot goes first because its new weight decides whether the previous child still
    // runs. On the step that completes the fade the previous child is released without being
    // advanced.
    advance(current_);
    if (current_->weight < 1.0f) {
        advance(previous_);
    } else {
        previous_->child.Release();
        *previous_ = Slot();
    }
    if (current_->child) {
        position_ = current_->child->Position();
        facing_ = current_->child->Facing();
    }
}

void TransitionInstance::Place(const Vector3& position, float facing) {
    position_ = position;
    facing_ = facing;
    targetFacing_ = 0.0f;
}

// A clip child is continued by a fresh instance from its present time, which the receiver must
// place. Any other kind is handed over as the same shared instance.
SequenceInstanceRef TransitionInstance::CreateNext() {
    SequenceInstance* child = current_->child.Get();
    if (!child) return SequenceInstanceRef();
    if (child->Kind() == KIND_CLIP) {
        const ClipInstance* clip = static_cast<const ClipInstance*>(child);
        return MakeInstance<ClipInstance>(clip->Clip(), clip->Rate(), clip->Time(), clip->Mirror());
    }
    return current_->child;
}

const Sequence* TransitionInstance::GetSequence() const {
    return current_->child ? current_->child->GetSequence() : nullptr;
}

float TransitionInstance::Speed() const {
    return current_->child ? current_->child->Speed() : 0.0f;
}

float TransitionInstance::TravelDirection() const {
    return current_->child ? current_->child->TravelDirection() : 0.0f;
}

float TransitionInstance::Time() const {
    return current_->child ? current_->child->Time() : 0.0f;
}

bool TransitionInstance::SequenceId(uint32_t* out) const {
    if (current_->child) return current_->child->SequenceId(out);
    return false;
}

void TransitionInstance::SetPosition(const Vector3& v) {
    if (current_->child) current_->child->SetPosition(v);
    position_ = v;
}

void TransitionInstance::SetFacing(float f) {
    SequenceInstance* current = current_->child.Get();
    SequenceInstance* previous = previous_->child.Get();
    // Read before either child is changed, so the angle between them survives. Current 0.1 and
    // previous 0.3 set to 0.5 leave the previous at 0.7, wrapped.
    const float d =
        current && previous ? GEOM_wrapTurns(previous->Facing() - current->Facing()) : 0.0f;
    if (current) current->SetFacing(f);
    if (previous) previous->SetFacing(GEOM_wrapTurns(d + f));
    facing_ = f;
}

bool TransitionInstance::UsesBank(const SequenceBank* bank) const {
    if (!current_->child || !current_->child->UsesBank(bank)) return false;
    if (current_->weight < 1.0f && previous_->child) return previous_->child->UsesBank(bank);
    return true;
}

float TransitionInstance::BlendTimeLeft() const {
    if (current_->weight >= 1.0f) return 0.0f;
    return (1.0f - current_->weight) / current_->weightRate;
}

void TransitionInstance::SetBlendTime(float t) {
    // Respreads only the rest of the fade: at weight 0.4 a time of 6 gives a rate of 0.1. A
    // finished fade is left alone.
    if (current_->weight < 1.0f) current_->weightRate = (1.0f - current_->weight) / t;
}

// With A fading into B, starting C at weight 0.3 drops B and fades A into C; at 0.7 it drops A and
// fades B into C. The incoming weight restarts from 0 in both cases.
void TransitionInstance::Start(const SequenceInstanceRef& handle, float facing, float blendTime,
                               uint32_t curve) {
    const float d = GEOM_wrapTurns(facing);
    targetFacing_ = d;
    Slot* q = current_;
    if (q->weight >= 0.5f) {
        // Past half of a fade the newer child becomes the one that fades out.
        previous_ = q;
        q = q == &slots_[0] ? &slots_[1] : &slots_[0];
    } else {
        previous_ = q == &slots_[0] ? &slots_[1] : &slots_[0];
    }
    q->child.Assign(handle);
    q->weightRate = blendTime > 0.0f ? 1.0f / blendTime : 1.0f;
    q->curve = curve;
    current_ = q;
    facing_ = d;
    if (q->child) q->child->Place(position_, d);
    // With no blend time, or nothing to fade from, the new child shows in full at once.
    if (blendTime <= 0.0f || !previous_->child) {
        q->weight = 1.0f;
        q->weightRate = 1.0f;
    } else {
        q->weight = 0.0f;
    }
    if (q->weight >= 1.0f) previous_->child.Release();
}

void TransitionInstance::SetCurrent(const SequenceInstanceRef& handle, bool keepFacing) {
    // Weight and rate stay as they are, so a running fade continues with the new child. With
    // keepFacing the caller must have placed the child already.
    current_->child.Assign(handle);
    if (!current_->child) return;
    if (keepFacing)
        facing_ = current_->child->Facing();
    else
        current_->child->Place(position_, facing_);
}

SequenceInstanceRef TransitionInstance::GetDominantChild() const {
    return current_->weight < 0.5f ? previous_->child : current_->child;
}

void TransitionInstance::SyncFacing() {
    if (current_->child) facing_ = current_->child->Facing();
}

float TransitionInstance::GetBlendTime() const {
    // The whole fade length, not what remains. After a start without a fade the rate is 1, so this
    // gives 1.
    return current_->weightRate != 0.0f ? 1.0f / current_->weightRate : 0.0f;
}

} // namespace Animation
