/*
 * Runs a move group as a moving instance, rebuilds its pose from a 20-byte record, and wraps it
 * for shuffling on the spot. Place derives the travel direction from the facing and the start
 * offset, and each Advance then clamps the speed, steps the gait phase and moves the position.
 * Nearly everything depends on the wrapped difference between facing and travel direction, so
 * those two must be up to date before a speed is set. The steered instance holds an inner move
 * group inside a transition node and undoes its movement after every step. Requests check the bank
 * entry's type before an instance is made.
 */
#include "anim/instances/move_group_instance.h"

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "platform/maths.h"

#include <bit>
#include <cstring>

namespace move_group_instance_detail {

// Shifting out each byte fixes the order as little-endian on whatever machine runs it; 0x01020304
// is stored as 04 03 02 01.
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The float's bits are copied unchanged, so getF gives back exactly the value written.
void putF(uint8_t* p, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(p, v);
}

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float getF(const uint8_t* p) {
    const uint32_t v = get32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

} // namespace move_group_instance_detail

namespace Animation {

using namespace move_group_instance_detail;

// ---- Move group --------------------------------------------------------------------------------

MoveGroupInstance::MoveGroupInstance(const MoveGroupSequence* group, float directionOffset,
                                     float speed, float phase)
    : group_(group), startPhase_(phase), startSpeed_(speed), startOffset_(directionOffset),
      phase_(phase), speed_(speed) {
    if (SequenceInstancePool* pool = SequenceInstancePool::Instance())
        pool->SetTypeTag(this, KIND_MOVE_GROUP);
}

// The travel direction must be set before SetSpeed, which clamps for facing minus travel. It is
// stored unwrapped: facing 0.9 with offset 0.2 gives 1.1, and users wrap it when they need to. The
// running time is not reset here.
void MoveGroupInstance::Place(const Vector3& position, float facing) {
    facing_ = facing;
    phase_ = startPhase_;
    travel_ = facing + startOffset_;
    position_ = position;
    SetSpeed(startSpeed_);
}

void MoveGroupInstance::SetSpeed(float speed) {
    ClampSpeed(GEOM_wrapTurns(facing_ - travel_), speed);
}

// Looks up the range only when the direction's bits differ from the last ones. Comparing bits is
// exact, so the smallest change of direction refreshes both the range and selection_, which
// Advance relies on.
void MoveGroupInstance::ClampSpeed(float r, float speed) {
    const uint32_t bits = std::bit_cast<uint32_t>(r);
    if (!rangeKnown_ || bits != rangeBits_) {
        if (group_->EntryCount() >= 2) {
            selection_ = group_->SelectionOf(r, selection_);
            rangeLow_ = selection_.minSpeed;
            rangeHigh_ = selection_.maxSpeed;
        } else {
            // With fewer than two entries there is no selection, and both bounds are zero, so a
            // requested speed of 3 becomes 0.
            rangeLow_ = rangeHigh_ = 0.0f;
        }
        rangeBits_ = bits;
        rangeKnown_ = true;
    }
    const float lo = rangeLow_, hi = rangeHigh_;
    // For a range of 1.5 to 4, a request for 5 gives 4 and a request for 1 gives 1.5.
    speed_ = speed < lo ? lo : speed > hi ? hi : speed;
}

float MoveGroupInstance::GetMaxSpeedAt(float relativeDirection) const {
    return group_->GetMaxSpeed(relativeDirection);
}

// The clamp overwrites speed_, so a direction with a lower maximum slows the group for good:
// turning back does not restore the old speed until SetSpeed is called again. It must also come
// before the cycle time, which reads selection_ and the clamped speed.
void MoveGroupInstance::Advance(float dt) {
    time_ += dt;
    const float r = GEOM_wrapTurns(facing_ - travel_);
    ClampSpeed(r, speed_);
    // The group's cycle time for r, from the selection the clamp has just made for r.
    const float cycle =
        group_->EntryCount() >= 2 ? group_->CycleTimeOf(selection_, speed_, &cycleTimes_) : 1.0f;
    // A cycle of 1.2 and a step of 0.03 add 0.025. The wrap below subtracts 1 just once, so a step
    // should be no longer than a cycle.
    phase_ += dt / cycle;
    // Exactly 1 stays for this step.
    if (phase_ > 1.0f) phase_ -= 1.0f;
    float sine, cosine;
    travelSinCos_.Of(&travel_, &sine, &cosine);
    // Direction 0 runs along +z and a quarter turn along +x; the height is left alone.
    position_.x += sine * dt * speed_;
    position_.z += cosine * dt * speed_;
}

void MoveGroupInstance::EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) {
    group_->EvaluatePose(GEOM_wrapTurns(travel_), pose, speed_, phase_,
                         GEOM_wrapTurns(facing_ - travel_), caches, layers);
}

const Sequence* MoveGroupInstance::GetSequence() const {
    return group_;
}

bool MoveGroupInstance::SequenceId(uint32_t* out) const {
    *out = group_->Id();
    return true;
}

bool MoveGroupInstance::UsesBank(const SequenceBank* bank) const {
    return group_->Bank() == bank;
}

// The caller provides room for 20 bytes. EvaluateMoveGroupRecord reads the same offsets, so the
// two must change together.
int MoveGroupInstance::WriteRecord(uint8_t* out) const {
    put32(out, group_->Id());
    putF(out + 4, speed_);
    putF(out + 8, phase_);
    putF(out + 12, facing_);
    putF(out + 16, travel_);
    return MoveGroupRecord::kBytes;
}

bool EvaluateMoveGroupRecord(PoseStack* pose, const uint8_t* record, EvaluatorCaches* caches,
                             bool layers) {
    const Sequence* s = nullptr;
    // The type check has to precede the cast below, since an id may name another kind of sequence.
    if (!SequenceBankList::FindSequence(get32(record), &s) || !s ||
        s->TypeCode() != BankStream::TYPE_MOVE_GROUP)
        return false;
    const float speed = getF(record + 4), phase = getF(record + 8);
    const float facing = getF(record + 12), heading = getF(record + 16);
    // The direction relative to the facing is not stored; it is worked out again from the two
    // recorded angles.
    static_cast<const MoveGroupSequence*>(s)->EvaluatePose(
        heading, pose, speed, phase, GEOM_wrapTurns(facing - heading), caches, layers);
    return true;
}

// ---- Steered move group ------------------------------------------------------------------------

SteeredMoveGroupInstance::SteeredMoveGroupInstance(const MoveGroupSequence* group,
                                                   int32_t character, float facing, float speed)
    : group_(group), node_(character), character_(character), startFacing_(facing),
      startSpeed_(speed), bodyFacing_(facing), speed_(speed) {
    if (SequenceInstancePool* pool = SequenceInstancePool::Instance())
        pool->SetTypeTag(this, KIND_STEERED_MOVE_GROUP);
}

// Members are destroyed in reverse order, so node_ would go before inner_; this gives up the
// handle while node_ still exists.
SteeredMoveGroupInstance::~SteeredMoveGroupInstance() {
    inner_.Release();
}

void SteeredMoveGroupInstance::EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) {
    node_.EvaluatePose(pose, caches, layers);
}

// The facing passed in becomes the direction of the feet, while the body returns to the facing
// given at construction. Every placement makes a new inner instance with its phase at 0.
void SteeredMoveGroupInstance::Place(const Vector3& position, float facing) {
    position_ = position;
    facing_ = facing;
    node_.Place(position, facing);
    bodyFacing_ = startFacing_;
    speed_ = startSpeed_;
    inner_ = MakeInstance<MoveGroupInstance>(group_, 0.0f, speed_, 0.0f);
    node_.Start(inner_, facing, 0.0f, 0);
}

void SteeredMoveGroupInstance::Advance(float dt) {
    // The handle is empty before the first placement, or when no instance could be made.
    if (MoveGroupInstance* inner = static_cast<MoveGroupInstance*>(inner_.Get())) {
        // The facing goes in first because SetSpeed clamps for the inner facing against its travel
        // direction.
        inner->StoreFacing(bodyFacing_);
        inner->SetSpeed(speed_);
    }
    // The gait runs; the body stays where its owner put it.
    const Vector3 kept = position_;
    node_.Advance(dt);
    node_.SetPosition(kept);
    SetPosition(kept);
}

void SteeredMoveGroupInstance::SetPosition(const Vector3& v) {
    position_ = v;
    node_.SetPosition(v);
}

// Turns the feet, not the body: with a body facing of 0, a value of 0.25 makes the gait travel a
// quarter turn off the facing.
void SteeredMoveGroupInstance::SetFacing(float f) {
    facing_ = f;
    if (inner_) static_cast<MoveGroupInstance*>(inner_.Get())->SetTravelDirection(f);
}

const Sequence* SteeredMoveGroupInstance::GetSequence() const {
    return group_;
}

bool SteeredMoveGroupInstance::SequenceId(uint32_t* out) const {
    *out = group_->Id();
    return true;
}

bool SteeredMoveGroupInstance::UsesBank(const SequenceBank* bank) const {
    return group_->Bank() == bank;
}

// ---- Requests ----------------------------------------------------------------------------------

MoveGroupRequest::MoveGroupRequest(uint32_t id_, const SequenceBank* bank_, float speed_,
                                   float phase_, float direction_)
    : id(id_), bank(bank_), speed(speed_), phase(phase_), direction(direction_) {}

MoveGroupRequest::MoveGroupRequest(const FollowOnRecord* record, uint32_t id_,
                                   const SequenceBank* bank_)
    : id(id_), bank(bank_), speed(record->Speed()), phase(record->GaitPhase()),
      direction(record->Direction()) {}

// The low 16 bits of the id pick the entry in the bank: 0x0002000C asks for entry 12. A null bank
// gives an empty handle.
SequenceInstanceRef MoveGroupRequest::CreateInstance() const {
    const Sequence* s = bank ? bank->Get(id & 0xFFFFu) : nullptr;
    if (!s || s->TypeCode() != BankStream::TYPE_MOVE_GROUP) return SequenceInstanceRef();
    return MakeInstance<MoveGroupInstance>(static_cast<const MoveGroupSequence*>(s), direction,
                                           speed, phase);
}

SequenceInstanceRef CreateMoveGroupInstance(const FollowOnRecord* record) {
    if (!record) return SequenceInstanceRef();
    // A null bank needs no check here, as CreateInstance handles it.
    const SequenceBank* bank = SequenceBankList::FindBank(record->bank);
    return MoveGroupRequest(record, uint32_t(record->index), bank).CreateInstance();
}

} // namespace Animation
