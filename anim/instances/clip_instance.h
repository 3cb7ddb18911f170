// The two instance kinds that carry almost all playback: the clip instance plays one clip with
// its root motion; the transition node cross-fades from what was playing into what starts.
#pragma once
#include "anim/bank/sequence.h"
#include "anim/instances/sequence_instance.h"

namespace Animation {

class ClipSequence;
struct FollowOnRecord;

class ClipInstance : public SequenceInstance {
  public:
    // The start time is clamped to the clip's duration; the receiver of the handle places it.
    ClipInstance(const ClipSequence* clip, float rate, float startTime, bool mirror);

    void EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) override;
    void Advance(float dt) override;
    void Place(const Vector3& position, float facing) override;
    SequenceInstanceRef CreateNext() override;
    float BlendOutTime() const override;
    float ExitFacing() const override;
    uint16_t BlendCurve() const override;
    float Rate() const override { return rate_; }
    const Animation::Sequence* GetSequence() const override;
    float Speed() const override { return speed_; }
    float TravelDirection() const override { return travelDirection_; }
    float Time() const override { return time_; }
    bool SequenceId(uint32_t* out) const override;
    float TimeLeft() const override;
    int32_t PlayClass() const override { return 1; }
    int32_t Kind() const override { return KIND_CLIP; }
    void SetFacing(float f) override;
    bool UsesBank(const SequenceBank* bank) const override;

    const ClipSequence* Clip() const { return clip_; }
    bool Mirror() const { return mirror_; }
    float StartTurn() const { return startTurn_; }
    float BaseFacing() const { return baseFacing_; }
    float StartTime() const { return startTime_; }
    float AccumulatedTurn() const { return accumulatedTurn_; }
    // The blend time (frames) and curve kind of the motion entry of the clip.
    float GetEntryBlendTime() const;
    uint16_t GetEntryBlendCurve() const;

  private:
    float rate_;
    bool mirror_;
    const ClipSequence* clip_;
    float startTurn_ = 0.0f;
    float time_ = 0.0f;
    float baseFacing_ = 0.0f;
    float startTime_;
    float accumulatedTurn_ = 0.0f;
    float speed_ = 0.0f;
    float travelDirection_ = 0.0f;
    ClipMotionMemo memo_;
};

// Writes the clip's pose at time t: key segments cross-faded over their overlaps, then (with the
// layers flag) the overlay layers of the face and hands.
void EvaluateClipPose(const ClipSequence* clip, float facing, bool mirror, float t, PoseStack* pose,
                      EvaluatorCaches* caches, bool layers);

// What a follow-on record creates: for a clip request a clip instance of its sequence at rate 1,
// not mirrored, from its start frame (the bank's first sequence when its index names no clip);
// for a move-group request the move-group instance.
SequenceInstanceRef CreateFollowOnInstance(const FollowOnRecord* record);
// The move-group instance of a request (anim/instances/move_group_instance.cpp).
SequenceInstanceRef CreateMoveGroupInstance(const FollowOnRecord* record);

class TransitionInstance final : public SequenceInstance {
  public:
    struct Slot {
        SequenceInstanceRef child;
        float weightRate = 0.0f;
        float weight = 0.0f;
        uint32_t curve = 0;
    };

    explicit TransitionInstance(int32_t character);
    ~TransitionInstance() override;

    void EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) override;
    void Advance(float dt) override;
    void Place(const Vector3& position, float facing) override;
    SequenceInstanceRef CreateNext() override;
    float ExitFacing() const override { return facing_; }
    const Animation::Sequence* GetSequence() const override;
    float Speed() const override;
    float TravelDirection() const override;
    float Time() const override;
    bool SequenceId(uint32_t* out) const override;
    float TimeLeft() const override { return BlendTimeLeft(); }
    int32_t PlayClass() const override { return -1; }
    int32_t Kind() const override { return KIND_TRANSITION; }
    void SetPosition(const Vector3& v) override;
    void SetFacing(float f) override;
    bool UsesBank(const SequenceBank* bank) const override;
    float BlendTimeLeft() const;
    void SetBlendTime(float t);

    // Starts the handle over what plays, fading in over the blend time with the curve kind.
    void Start(const SequenceInstanceRef& handle, float facing, float blendTime, uint32_t curve);
    // Replaces the current child without a fade.
    void SetCurrent(const SequenceInstanceRef& handle, bool keepFacing);
    SequenceInstanceRef GetDominantChild() const;
    void SyncFacing();
    float GetBlendTime() const;

    const Slot& Current() const { return *current_; }
    const Slot& Previous() const { return *previous_; }
    float TargetFacing() const { return targetFacing_; }
    int32_t Character() const { return character_; }
    // Look yaw, look pitch and lean, written by the player controller.
    float head[3] = {0.0f, 0.0f, 0.0f};

  private:
    int32_t character_;
    float targetFacing_ = 0.0f;
    Slot* current_;
    Slot* previous_;
    Slot slots_[2];
};

} // namespace Animation
