// Playback of the ball-contact groups: a contact variant blended by contact height (kind 10), a
// contact timing group time-warped so its contact lands on a key frame (kind 12), and a contact
// group's child chosen for the ball's height and direction (kind 11). Each plays like a clip
// instance with the blended turn, move and pose of its two members. CloneInstance copies a
// playing instance so that a state can take over a player's current animation.
#pragma once
#include "anim/bank/contact_groups.h"
#include "anim/instances/sequence_instance.h"

namespace Animation {

// What kinds 10 and 12 share: the clip instance's fields over a two-member blend.
class GroupBlendInstance : public SequenceInstance {
  public:
    void EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) override;
    void Advance(float dt) override;
    void Place(const Vector3& position, float facing) override;
    float Rate() const override { return rate_; }
    const Animation::Sequence* GetSequence() const override { return group_; }
    float Speed() const override { return speed_; }
    float TravelDirection() const override { return travelDirection_; }
    float Time() const override { return time_; }
    bool SequenceId(uint32_t* out) const override;
    void SetFacing(float f) override;
    bool UsesBank(const SequenceBank* bank) const override;
    bool Mirror() const { return mirror_; }

  protected:
    GroupBlendInstance(const Sequence* group, float rate, float startTime, bool mirror,
                       bool wrapFacing);
    virtual MemberBlend Members() const = 0;
    // The member whose timing the instance follows (the first, or the nearest).
    virtual const ClipSequence* TimingMember() const = 0;
    SequenceInstanceRef FollowOnOf(const ClipSequence* member) const;

    const Sequence* group_;
    float rate_;
    bool mirror_;
    bool wrapFacing_;
    float startTurn_ = 0.0f;
    float time_ = 0.0f;
    float baseFacing_ = 0.0f;
    float startTime_;
    float accumulatedTurn_ = 0.0f;
    float speed_ = 0.0f;
    float travelDirection_ = 0.0f;
};

class ContactVariantInstance final : public GroupBlendInstance {
  public:
    // The start is clamped to [0, the first member's duration].
    ContactVariantInstance(const Sequence* variant, float key, float rate, float startTime,
                           bool mirror);
    SequenceInstanceRef CreateNext() override;
    float BlendOutTime() const override;
    float ExitFacing() const override;
    uint16_t BlendCurve() const override { return 0; }
    float TimeLeft() const override;
    int32_t PlayClass() const override { return 1; }
    int32_t Kind() const override { return KIND_CONTACT_VARIANT; }
    float Key() const { return key_; }

  private:
    MemberBlend Members() const override { return ContactVariant(group_).Blend(key_); }
    const ClipSequence* TimingMember() const override { return first_; }
    const ClipSequence* first_;
    float key_;
};

class ContactTimingInstance final : public GroupBlendInstance {
  public:
    // Rate 1 from time 0; the key frame is clamped to the group's frame range.
    ContactTimingInstance(const Sequence* group, float keyFrame, bool mirror);
    SequenceInstanceRef CreateNext() override;
    float BlendOutTime() const override;
    float ExitFacing() const override;
    uint16_t BlendCurve() const override;
    float TimeLeft() const override;
    int32_t PlayClass() const override { return 4; }
    int32_t Kind() const override { return KIND_CONTACT_TIMING; }
    float KeyFrame() const { return keyFrame_; }
    const ClipSequence* NearestMember() const { return nearest_; }

  private:
    MemberBlend Members() const override { return ContactTimingGroup(group_).Blend(keyFrame_); }
    const ClipSequence* TimingMember() const override { return nearest_; }
    float keyFrame_;
    float nearestScale_ = 1.0f; // member time per group time of the nearest member
    const ClipSequence* nearest_ = nullptr;
};

// A contact group's child for a contact height and direction, played blended by the height. A
// group with no child for the height has nothing to play: no pose, no motion, no time left and
// no follow-on, so the player's controller moves on at once.
class Kind11Instance final : public SequenceInstance {
  public:
    Kind11Instance(const Sequence* group, float height, float direction, float rate,
                   float startTime, bool mirror);
    // Stores both and chooses the child again.
    void Retarget(float height, float direction);

    void EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) override;
    void Advance(float dt) override;
    void Place(const Vector3& position, float facing) override;
    SequenceInstanceRef CreateNext() override;
    float BlendOutTime() const override;
    uint16_t BlendCurve() const override;
    float Rate() const override { return rate_; }
    const Animation::Sequence* GetSequence() const override { return group_; }
    float Speed() const override { return speed_; }
    float TravelDirection() const override { return travelDirection_; }
    float Time() const override { return time_; }
    bool SequenceId(uint32_t* out) const override;
    float TimeLeft() const override;
    int32_t PlayClass() const override { return 1; }
    int32_t Kind() const override { return KIND_CONTACT_CHILD; }
    void SetFacing(float f) override;
    bool UsesBank(const SequenceBank* bank) const override;

    const Sequence* Child() const { return child_; }
    const ClipSequence* Member() const;
    float Height() const { return height_; }
    float Direction() const { return direction_; }
    bool Mirror() const { return mirror_; }

  private:
    MemberBlend Members() const;

    float rate_;
    bool mirror_;
    const Sequence* group_;
    const Sequence* child_ = nullptr;
    float turnBeforeStart_ = 0.0f;
    float time_;
    float placedFacing_ = 0.0f;
    float startTime_;
    float turnMade_ = 0.0f;
    float speed_ = 0.0f;
    float travelDirection_ = 0.0f;
    float height_;
    float direction_;
};

// A clip whose parts list branch points: at a part's branch frame it switches, through its own
// transition node, to the first entry clip whose contact direction fits the wanted direction
// (the dribble writes its wanted direction every tick). A part's entries are the motion entries
// from its offset up to the next part's, or, for the last part, while they keep its branch frame:
// target clip index, branch frame, blend time and direction offset.
class BranchingClipInstance final : public SequenceInstance {
  public:
    BranchingClipInstance(const ClipSequence* clip, const SequenceBank* bank, int32_t character);
    ~BranchingClipInstance() override;

    void EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) override;
    void Advance(float dt) override;
    void Place(const Vector3& position, float facing) override;
    SequenceInstanceRef CreateNext() override;
    float BlendOutTime() const override;
    const Animation::Sequence* GetSequence() const override;
    float Speed() const override;
    float TravelDirection() const override;
    float Time() const override { return time_; }
    bool SequenceId(uint32_t* out) const override;
    float TimeLeft() const override;
    int32_t PlayClass() const override { return 1; }
    int32_t Kind() const override { return KIND_BRANCHING_CLIP; }
    void SetPosition(const Vector3& v) override;
    void SetFacing(float f) override;
    bool UsesBank(const SequenceBank* bank) const override;

    void SetWantedDirection(float turns) { wanted_ = turns; }
    float WantedDirection() const { return wanted_; }
    const ClipSequence* Clip() const { return clip_; }

  private:
    SequenceInstanceRef node_;
    const ClipSequence* clip_;
    float time_ = 0.0f;
    float wanted_ = 0.0f;
    float placedFacing_ = 0.0f;
    const SequenceBank* bank_;
};

// A new instance of the same kind and state placed at the position with the instance's facing
// (move group, clip, kind 11); any other
// kind gives an empty handle. One count of the given instance is dropped.
SequenceInstanceRef CloneInstance(SequenceInstanceRef instance, const Vector3& position);

// A state taking over what a player plays from an instance with its own transition node: while
// the node still blends into a move group, an equal move group facing and travelling along the
// owner's facing replaces it on the node and the node itself is handed back; otherwise a clone
// of the node's current child at the node's position.
SequenceInstanceRef ContinueLocomotion(const SequenceInstanceRef& node, float ownerFacing);

} // namespace Animation
