// The marking instance: moves a defender who closes down and jockeys an opponent. He heads for a
// point beside the opponent on the side nearer to himself, keeps a spot on the goal side at the
// marking distance, keeps his body turned to the ball and sidesteps in the marking move group;
// the challenge states read its side flags and countdowns to time a tackle. What it needs of the
// match (the opponent, the ball, the goal mouth) comes through the marking world that the player
// states install.
#pragma once
#include <cstdint>

#include "anim/instances/sequence_instance.h"

namespace Animation {

class MoveGroupSequence;

// What a marking instance reads of the match for its user (the player states' own number for the
// defender). Without it the instance marks the ball where it lies.
struct MarkingWorld {
    // The opponent's position, velocity and heading to the ball; false without an opponent.
    bool (*opponent)(int32_t user, Vector3* position, Vector3* velocity, float* toBall);
    void (*ball)(Vector3* position, Vector3* velocity);
    // The ball's point moved onto the defender's own goal mouth.
    void (*goalMouth)(int32_t user, const Vector3& ball, Vector3* out);
    // Who steers the defender (a MarkingControl value; null: the computer alone).
    int32_t (*control)(int32_t user);
    // A person steering the defender himself: his stick's travel direction (turns) and speed,
    // strafing allowed when `strafe` is set; the player's own target and speed follow them. False
    // when there is nobody to steer (the computer steers instead).
    bool (*manualMove)(int32_t user, bool strafe, float* travel, float* speed);
};

enum MarkingControl : int32_t {
    MARKING_COMPUTER = 0, // no person has him
    MARKING_ASSISTED = 1, // a person who lets the computer steer (he holds the assist button)
    MARKING_PERSON = 2,   // a person steering with the stick
};
void SetMarkingWorld(const MarkingWorld* world);

class MarkingInstance final : public SequenceInstance {
  public:
    // The ball nearer than this plays the marking group, else the running one.
    static constexpr float kNearBall = 448.0f;
    // Approach choices.
    enum : int32_t { APPROACH_NONE = -1, APPROACH_A = 0, APPROACH_B = 1, APPROACH_C = 2 };

    MarkingInstance(int32_t user, const MoveGroupSequence* markingGroup,
                    const MoveGroupSequence* runningGroup, float directionOffset, float speed,
                    float phase, int32_t markingClass);
    ~MarkingInstance() override;

    void EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) override;
    void Advance(float dt) override;
    void Place(const Vector3& position, float facing) override;
    const Animation::Sequence* GetSequence() const override;
    float Speed() const override { return speed_; }
    float TravelDirection() const override { return travel_; }
    float Phase() const override { return phase_; }
    bool SequenceId(uint32_t* out) const override;
    int32_t PlayClass() const override { return 6; }
    int32_t Kind() const override { return KIND_MARKING; }
    void SetPosition(const Vector3& v) override;
    bool UsesBank(const SequenceBank* bank) const override;

    // Set by the closing-down state every tick.
    void SetParameters(float markingDistance, float approachSpeed, float sideSpeed, bool sprint);
    void NotifyOpponentTouch(int32_t ticks, float direction);
    void SetOpponentTouch(int32_t ticks, const Vector3& point);

    bool IsReady() const { return tackleReaction_ < 0 && tackleWait_ < 0; }
    bool IsIdle() const { return !touched_; }
    bool IsOnBallSide() const;
    bool InWindow() const { return inWindow_; }
    bool NearLine() const { return nearLine_; }
    bool IsWideOfLine() const;
    // He has read the opponent's next touch and stands ready to take the ball at it: near the
    // target and turned to it, running the way he faces, not across the ball's path to the
    // touch, and the touch takes the ball off the line it had when he was told of it. A challenge
    // he makes then is timed by himself.
    bool HasTackleOpening() const;
    // The stretch 160 ahead of him along his travel crosses the ball's way to the touch point.
    bool CrossesBallPath() const;
    // Ticks left of the settling after a person takes over his steering (negative: settled).
    int32_t ControlSettle() const { return controlSettle_; }
    bool AiSteered() const { return aiSteered_; }

    // Read by tests and the challenge states.
    int32_t ApproachChoice() const { return approach_; }
    float ApproachOffset() const { return approachOffset_; }
    const Vector3& Target() const { return target_; }
    const Vector3& MarkingSpot() const { return spot_; }
    const MoveGroupSequence* CurrentGroup() const { return group_; }
    float WantedSpeed() const { return wantedSpeed_; }
    float ApproachSpeed() const { return approachSpeed_; }
    float SideSpeed() const { return sideSpeed_; }
    bool Sprinting() const { return sprint_; }
    // What the defender plays when marking ends: a fresh move group continuing the locomotion.
    SequenceInstanceRef MakeSuccessor() const;

  private:
    void UpdateTarget();
    void BuildApproach(const Vector3& person, float direction);
    void UpdateSpot();
    void UpdateSideFlags();
    void ComputeVelocity();
    void SwitchGroup(const MoveGroupSequence* group);
    void UpdateControl();
    bool ManualMove(const Vector3& ball);

    int32_t user_;
    const MoveGroupSequence* markingGroup_;
    const MoveGroupSequence* runningGroup_;
    const MoveGroupSequence* group_;
    SequenceInstanceRef locomotion_;
    Vector3 target_ = {0.0f, 0.0f, 0.0f};
    Vector3 targetVelocity_ = {0.0f, 0.0f, 0.0f};
    Vector3 opponentPosition_ = {0.0f, 0.0f, 0.0f};
    Vector3 spot_ = {0.0f, 0.0f, 0.0f};
    Vector3 touchPoint_ = {0.0f, 0.0f, 0.0f};
    float opponentToBall_ = 0.0f;
    float distance_ = 0.0f;
    float markingDistance_ = 0.0f;
    float approachSpeed_ = 0.0f;
    float sideSpeed_ = 0.0f;
    int32_t nextTouch_ = -1;
    int32_t react_ = 0;
    int32_t tackleReaction_ = -1;
    int32_t tackleWait_ = 5;
    int32_t markingClass_;
    int32_t approach_ = APPROACH_NONE;
    float approachOffset_ = 0.0f;
    float wantedSpeed_ = 0.0f;
    float wantedTravel_ = 0.0f;
    float wantedFacing_ = 0.0f;
    float speed_ = 0.0f;
    float travel_ = 0.0f;
    float phase_ = 0.0f;
    float directionOffset_ = 0.0f;
    float touchFacing_ = 0.0f;
    int32_t controlSettle_ = 50;
    bool aiSteered_ = true;
    bool human_ = false;
    bool hasOpponent_ = false;
    bool inWindow_ = false;
    bool nearLine_ = false;
    bool offsetSet_ = false;
    bool looseTarget_ = false;
    bool sprint_ = false;
    bool touched_ = false;
};

} // namespace Animation
