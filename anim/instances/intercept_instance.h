// The ball-intercept instance: runs a player toward the point where he can first meet a moving
// ball. Every tick it solves the interception again, steers a driven move group toward that point
// with limited turning and acceleration, and slows down facing the ball when it arrives or when
// the ball is about to come to him.
#pragma once
#include "anim/instances/sequence_instance.h"

namespace AI {
struct MatchPlayer;
}

namespace Animation {

class MoveGroupSequence;
class PlayerController;

// What the instance asks of the players: the runner's controller, the planned contact tick of
// his side's receiver (false when none) and his chase category (Part of ball contacts; 0 when
// unknown).
struct InterceptHooks {
    PlayerController* (*controllerOf)(const AI::MatchPlayer* player);
    bool (*receiverContactTick)(int side, int* tick);
    int (*chaseCategory)(const AI::MatchPlayer* player);
};
void ANIM_setInterceptHooks(const InterceptHooks* hooks);

class InterceptInstance final : public SequenceInstance {
  public:
    // The move group is the bank's "PHASE_MOVEGROUP" (null: the instance does not move).
    InterceptInstance(AI::MatchPlayer* player, const MoveGroupSequence* group, float speed,
                      float travelOffset, float phase);

    void EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) override;
    void Advance(float dt) override;
    void Place(const Vector3& position, float facing) override;
    SequenceInstanceRef CreateNext() override;
    const Animation::Sequence* GetSequence() const override;
    float Speed() const override { return speed_; }
    float TravelDirection() const override { return travel_; }
    float Phase() const override;
    float Time() const override;
    bool SequenceId(uint32_t* out) const override;
    int32_t PlayClass() const override { return 6; }
    int32_t Kind() const override { return KIND_INTERCEPT; }
    void SetPosition(const Vector3& v) override;
    bool UsesBank(const SequenceBank* bank) const override;

    float GetTicksToIntercept() const { return ticks_; }
    void GetInterceptPoint(Vector3* out) const { *out = point_; }
    // The solver's speed limit: at most the group's top speed straight ahead.
    void SetSolverSpeed(float speed);
    float ReachRadius() const { return reach_; }
    bool RunPast() const { return runPast_; }

  private:
    void Steer(float dt, bool teammateMeets);

    AI::MatchPlayer* player_;
    const MoveGroupSequence* group_;
    SequenceInstanceRef locomotion_;
    float speed_;
    float travel_ = 0.0f;
    float offset_;
    int32_t ticksRun_ = 0;
    float solverSpeed_ = 7.0f;
    float reach_;
    float ticks_;
    float estimate_ = 0.0f;
    Vector3 point_ = {0.0f, 0.0f, 0.0f};
    bool runPast_ = false;
};

} // namespace Animation
