// The planned-path move-group instance: runs a player along a path from where he is to an end
// point, arriving with a given heading, facing and speed, optionally at a given time. The path
// is a turn on a circle, a straight line and a second turn on a circle; the line carries a speed
// profile of at most three phases (accelerate, cruise, change at 0.4 a tick).
#pragma once
#include "anim/instances/sequence_instance.h"

namespace Animation {

class ClipSequence;
class MoveGroupSequence;

// Facing, travel heading, gait phase and speed at one end of the path.
struct PathEnd {
    float facing;
    float heading;
    float phase;
    float speed;
};

struct PathSegment {
    bool arc;
    bool sense;    // the turn's sense flag
    Vector3 start; // arc: the circle's centre; line: its first point
    float heading; // arc: the start angle seen from the centre; line: its heading
    float radius;
    float turn; // signed turns
    float length;
    float distance; // cumulative start distance
    float speed;    // an arc's own speed
    float time;     // an arc's time
};

struct PathPhase {
    float start, duration, accel, speed, distance;
};

struct PathPlan {
    PathSegment segments[3];
    PathPhase phases[3];
    int phaseCount;
    float lineTime;
    float total;
};

class PathMoveGroupInstance final : public SequenceInstance {
  public:
    explicit PathMoveGroupInstance(const MoveGroupSequence* group);

    // Plans the path (arrival < 0: no arrival time); false without a path.
    bool Plan(const PathEnd& start, const PathEnd& end, float distance, float direction,
              float arrival);
    // The duration of the path without an arrival time; 0 without a path.
    float PlanDuration(const PathEnd& start, const PathEnd& end, float distance, float direction);
    float GetTotalTime() const { return planned_ ? plan_.total : 0.0f; }
    bool IsPlanned() const { return planned_; }
    const PathPlan& GetPlan() const { return plan_; }
    SequenceInstanceRef MakeMoveGroup() const;
    void SetFollowOn(const ClipSequence* clip) { followOn_ = clip; }

    void EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) override;
    void Advance(float dt) override;
    void Place(const Vector3& position, float facing) override;
    SequenceInstanceRef CreateNext() override;
    float BlendOutTime() const override;
    const Animation::Sequence* GetSequence() const override;
    float Speed() const override { return speed_; }
    float TravelDirection() const override { return heading_; }
    float Phase() const override { return phase_; }
    float Time() const override { return time_; }
    bool SequenceId(uint32_t* out) const override;
    float TimeLeft() const override;
    int32_t PlayClass() const override { return 6; }
    int32_t Kind() const override { return KIND_PATH_MOVE_GROUP; }
    void SetPosition(const Vector3& v) override;
    bool UsesBank(const SequenceBank* bank) const override;

    static constexpr float kLineSpeedLimit = 10.0f;

  private:
    bool BuildPath(float arrival);
    bool PlanProfile(float s, float e, float h, float L, float arrival, PathPlan* plan) const;
    // Position and heading along the path at a time since its start.
    void Sample(float t, Vector3* position, float* heading, float* speed) const;

    const MoveGroupSequence* group_;
    const ClipSequence* followOn_ = nullptr;
    bool planned_ = false;
    PathEnd start_{}, end_{};
    float heading_ = 0.0f;
    float time_ = 0.0f;
    float phase_ = 0.0f;
    float speed_ = 0.0f;
    float distance_ = 0.0f, direction_ = 0.0f;
    PathPlan plan_{};
    Vector3 origin_ = {0.0f, 0.0f, 0.0f};
    Vector3 offset_ = {0.0f, 0.0f, 0.0f};
};

} // namespace Animation
