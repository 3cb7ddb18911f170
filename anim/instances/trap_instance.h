// The first touch: the playback instance that plays a trap animation (a trap, a cushion, a
// take-down) and, at the animation's contact frame, plays the ball on to where the receiver will
// have it next: a few yards ahead in his new direction, further at speed, wildly off when a high
// ball is mis-controlled, or on to a team-mate when the trap is a redirect.
#pragma once
#include "anim/instances/sequence_instance.h"

namespace AI {
struct MatchPlayer;
}

namespace Animation {

class ClipSequence;
struct SequenceTag;

// What decides where a trapped ball goes.
struct TrapPlanInput {
    Vector3 ball;        // the ball at the contact
    Vector3 endPoint;    // where the animation leaves the player
    float ballDirection; // turns: the way the ball leaves the trap
    float endSpeed;      // the speed of the animation's follow-on move group
    int framesLeft;      // whole frames of the animation after the contact
    bool stopAfter;
    bool highBall;       // the ball is above 24 at the contact
    bool fastPassedBall; // ground speed above 25 with the pass flags of the ball
    float ballMaxHeight; // the flight's highest point
    float failRate;      // "TRAP_FAIL_RATE" of the player's control class
    float trapDistance;  // "TRAP_DIST" of the class
    float failRoll;      // random fraction for the failure test
    float deviationRoll; // random fraction in [0, 1] for the deviation of a failed trap
};
struct TrapPlan {
    Vector3 target;
    int ticks;
    int extraTicks;
    float ballDirection;
    bool failed;
};
// Where the ball goes after a plain (not redirected) trap.
TrapPlan PlanTrapTouch(const TrapPlanInput& in);

// Where a first touch that takes the ball along sends it: the direction (turns), the distance
// from the ball and the ticks until the player collects it again.
struct TouchPlacement {
    float direction;
    float distance;
    float ticks;
};

// What the trap asks of the player states above it; until they install theirs, the trapper
// controls the touch, no pre-kick events are posted, no next contact is booked and every trap
// plays the ball by its own plan.
struct TrapHooks {
    bool (*controlsTouch)(const AI::MatchPlayer* player);
    void (*postPreKickEvents)(AI::MatchPlayer* player);
    // Books his next contact with the ball: in that many ticks from now, at that point.
    void (*setNextContact)(AI::MatchPlayer* player, int ticks, const Vector3& point);
    // A player who wants to take the ball along: where his controlled first touch sends it,
    // given the way the trap would play it, where he meets the ball and his speed on from there
    // (false: the trap's own plan).
    bool (*placeTouch)(const AI::MatchPlayer* player, float trapDirection, const Vector3& meetPoint,
                       float startSpeed, TouchPlacement* out);
    // The defenders marking the trapper are told of his turn as he plays the ball, and then of
    // where his touch sends it and when it gets there.
    void (*noticeTurn)(int ticks);
    void (*noticeTouch)(int ticks, const Vector3& target);
};
void ANIM_setTrapHooks(const TrapHooks* hooks);

class TrapInstance final : public SequenceInstance {
  public:
    using BallPlayed = void (*)(TrapInstance* trap, AI::MatchPlayer* player);

    // The played instance is the one handed in or, when empty, a clip of the trap sequence.
    TrapInstance(const SequenceInstanceRef& played, const ClipSequence* trap, BallPlayed ballPlayed,
                 AI::MatchPlayer* player, bool redirect);

    void EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) override;
    void Advance(float dt) override;
    void Place(const Vector3& position, float facing) override;
    SequenceInstanceRef CreateNext() override;
    float BlendOutTime() const override;
    uint16_t BlendCurve() const override;
    const Animation::Sequence* GetSequence() const override;
    float Speed() const override;
    float TravelDirection() const override;
    float Time() const override;
    bool SequenceId(uint32_t* out) const override;
    float TimeLeft() const override;
    int32_t PlayClass() const override { return 1; }
    int32_t Kind() const override { return KIND_TRAP; }
    void SetPosition(const Vector3& v) override;
    bool UsesBank(const SequenceBank* bank) const override;

    int GetContactFrame() const;
    // Place's answer: the player stops with the ball.
    bool PlaceAndStop(const Vector3& position, float facing);
    bool CanAct() const;
    bool IsBehindBallLine() const;
    bool TryRedirect();
    const SequenceInstanceRef& Played() const { return played_; }
    bool HasPlayedBall() const { return ballPlayedDone_; }
    const Vector3& BallTarget() const { return ballTarget_; }
    int BallTicks() const { return ballTicks_; }
    bool Failed() const { return failed_; }
    bool StopAfter() const { return stopAfter_; }
    float BallDirection() const { return ballDirection_; }

  private:
    float PlanTrap();
    void PlayBall();
    void KeepRollInPlay(float v);

    SequenceInstanceRef played_;
    BallPlayed ballPlayed_;
    const ClipSequence* trap_;
    const SequenceTag* contactTag_ = nullptr;
    AI::MatchPlayer* player_;
    float countdown_;
    Vector3 ballTarget_ = {0.0f, 0.0f, 0.0f};
    int32_t ballTicks_ = 0;
    bool redirect_;
    bool stopAfter_ = false;
    bool failed_ = false;
    bool ballPlayedDone_ = false;
    float placedFacing_ = 0.0f;
    float ballDirection_ = 0.0f;
    int32_t contactOctant_ = 0;
    int32_t controlClass_ = 0;
    int32_t extraTicks_ = 0;
    int32_t actionFrame_ = 0;
};

} // namespace Animation
