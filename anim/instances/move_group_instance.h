// Locomotion playback: the move-group instance runs a move group at a speed, facing and direction
// of travel, moving its position and blending its gait cycles at one gait phase; the driven
// variant leaves all of that to its owner; the steered one shuffles on the spot; the move-group
// request makes move-group instances on demand.
#pragma once
#include "anim/instances/clip_instance.h"
#include "anim/instances/sequence_instance.h"
#include "anim/locomotion_maths.h"

namespace Animation {

class MoveGroupSequence;
struct FollowOnRecord;

// What replays store for a move group, little-endian: id, speed, phase, facing, heading.
struct MoveGroupRecord {
    static constexpr int kBytes = 20;
    uint32_t id;
    float speed;
    float phase;
    float facing;
    float heading;
};

class MoveGroupInstance : public SequenceInstance {
  public:
    MoveGroupInstance(const MoveGroupSequence* group, float directionOffset, float speed,
                      float phase);

    void EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) override;
    void Advance(float dt) override;
    void Place(const Vector3& position, float facing) override;
    const Animation::Sequence* GetSequence() const override;
    float Speed() const override { return speed_; }
    float TravelDirection() const override { return travel_; }
    float Phase() const override { return phase_; }
    float Time() const override { return time_; }
    bool SequenceId(uint32_t* out) const override;
    int32_t PlayClass() const override { return 6; }
    int32_t Kind() const override { return KIND_MOVE_GROUP; }
    void SetFacing(float f) override { StoreFacing(f); }
    bool UsesBank(const SequenceBank* bank) const override;

    // Clamped to the group's range for the current direction relative to the facing.
    void SetSpeed(float speed);
    void StoreFacing(float facing) { facing_ = facing; }
    // Takes effect at once, for the pose as for the movement.
    void SetTravelDirection(float turns) { travel_ = turns; }
    void SetPhase(float phase) { phase_ = phase; }
    float GetMaxSpeedAt(float relativeDirection) const;
    const MoveGroupSequence* GetMoveGroup() const { return group_; }
    // The sine and cosine of the travel direction last moved along.
    const SinCosMemo& TravelSinCos() const { return travelSinCos_; }
    // Writes a MoveGroupRecord at the pointer; the bytes written (20).
    int WriteRecord(uint8_t* out) const;

  protected:
    // SetSpeed for the direction relative to the facing, already wrapped.
    void ClampSpeed(float relative, float speed);

    const MoveGroupSequence* group_;
    float startPhase_;
    float startSpeed_;
    float startOffset_;
    float phase_;
    float speed_;
    float travel_ = 0.0f;
    float time_ = 0.0f;
    SinCosMemo travelSinCos_;
    // The group's speed range for the direction relative to the facing whose bits are
    // rangeBits_: the player's controller and the advance ask for it again with the same
    // direction in a step.
    uint32_t rangeBits_ = 0;
    bool rangeKnown_ = false;
    float rangeLow_ = 0.0f, rangeHigh_ = 0.0f;
    // The group's selection for that direction (two entries or more), and the cycle times of
    // its bracket at the last speed advanced at.
    MoveGroupSequence::Selection selection_;
    MoveGroupSequence::CycleTimes cycleTimes_;
};

// A move group whose speed, direction, facing and phase its owner sets: advancing only counts
// time.
class DrivenMoveGroupInstance final : public MoveGroupInstance {
  public:
    using MoveGroupInstance::MoveGroupInstance;
    void Advance(float dt) override { time_ += dt; }
};

// The pose of a recorded move group, found by its id among the live banks; false when the id
// names no move group.
bool EvaluateMoveGroupRecord(PoseStack* pose, const uint8_t* record, EvaluatorCaches* caches,
                             bool layers);

// A move group played on the spot: the body keeps the facing given at placement and the feet
// shuffle toward the direction the owner sets with SetFacing; the position stays where the owner
// puts it.
class SteeredMoveGroupInstance final : public SequenceInstance {
  public:
    SteeredMoveGroupInstance(const MoveGroupSequence* group, int32_t character, float facing,
                             float speed);
    ~SteeredMoveGroupInstance() override;

    void EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) override;
    void Advance(float dt) override;
    void Place(const Vector3& position, float facing) override;
    const Animation::Sequence* GetSequence() const override;
    float Speed() const override { return 0.0f; }
    float TravelDirection() const override { return facing_; }
    bool SequenceId(uint32_t* out) const override;
    int32_t PlayClass() const override { return 6; }
    int32_t Kind() const override { return KIND_STEERED_MOVE_GROUP; }
    void SetPosition(const Vector3& v) override;
    void SetFacing(float f) override;
    bool UsesBank(const SequenceBank* bank) const override;

    const SequenceInstanceRef& Inner() const { return inner_; }
    float BodyFacing() const { return bodyFacing_; }
    int32_t Character() const { return character_; }

  private:
    const MoveGroupSequence* group_;
    SequenceInstanceRef inner_;
    TransitionInstance node_; // owned, never counted
    int32_t character_;
    float startFacing_;
    float startSpeed_;
    float bodyFacing_;
    float speed_;
};

// A deferred maker of move-group instances: a move group by id with its start speed, gait phase
// and direction offset.
class MoveGroupRequest {
  public:
    MoveGroupRequest(uint32_t id, const SequenceBank* bank, float speed, float phase,
                     float direction);
    // From the three floats of a motion entry's follow-on record.
    MoveGroupRequest(const FollowOnRecord* record, uint32_t id, const SequenceBank* bank);
    // The type of sequence the request makes.
    int32_t Type() const { return 6; }
    // An empty handle when the id names no move group of the bank or the pool is full.
    SequenceInstanceRef CreateInstance() const;

    uint32_t id;
    const SequenceBank* bank;
    float speed;
    float phase;
    float direction;
};

} // namespace Animation
