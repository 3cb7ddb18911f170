/*
 * Steers a defender around an opponent and the ball, and keeps the flags and countdowns that tell
 * when he may challenge. Each Advance refreshes who controls him, then the target, the marking
 * spot and the side flags, in that order because each later step reads the earlier ones. From
 * these, or from a person's stick, come wanted travel, speed and facing, which the actual values
 * approach at limited rates before the move group moves him. Touch reports from outside set react_
 * and tackleWait_, which count down per call and have expired once negative. Angles are in turns.
 */
#include "anim/instances/marking_instance.h"

#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/instances/move_group_instance.h"
#include "anim/locomotion_maths.h"
#include "platform/maths.h"

namespace marking_instance_detail {

constexpr float kApproachRadius = 48.0f;
constexpr float kApproachHysteresis = 16.0f;
constexpr float kNotice = 360.0f;
// 110 degrees, measured at the opponent between the ball and the defender.
constexpr float kOnBallSide = 0.30555555f;
constexpr float kLooseSpeed = 3.0f;
constexpr float kNearApproach = 32.0f;
constexpr float kOffsetLimit = 0.125f;
constexpr float kOffsetRate = 0.01f;
// 5 degrees of hysteresis, added while a side flag is set and subtracted while it is clear.
constexpr float kFlagMargin = 1.0f / 72.0f;
constexpr int32_t kTackleWaitBase = 8;
// Ticks the stick steering settles for after a person takes over.
constexpr int32_t kControlSettle = 50;
// Within this of the ball and this close to the way to his goal, a person may strafe.
constexpr float kStrafeBallRange = 960.0f;
// 50 degrees to either side.
constexpr float kStrafeGoalCone = 0.1388889f;
// The tackle opening.
constexpr float kSpotLimit = 96.0f;
constexpr float kPathProbe = 160.0f;
constexpr float kTouchTurn = 0.0625f;

// Borrowed, not copied: the installed table must outlive its use here. It may be null, so each
// reader checks both the table and the entry it calls.
const Animation::MarkingWorld* g_world = nullptr;

float wrap(float t) {
    return GEOM_wrapTurns(t);
}
float heading(const Vector3& from, const Vector3& to) {
    return MATH_headingTo(from, to);
}
float ground(const Vector3& a, const Vector3& b) {
    return MATH_length2D(b.x - a.x, b.z - a.z);
}
Vector3 along(const Vector3& from, float distance, float direction) {
    return Vector3{from.x + distance * MATH_sin(direction), from.y,
                   from.z + distance * MATH_cos(direction)};
}
float clamp01(float x) {
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// Whether the ground segments a-b and c-d cross each other.
bool segmentsCross(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
    const auto side = [](const Vector3& p, const Vector3& q, const Vector3& r) {
        return (q.x - p.x) * (r.z - p.z) - (q.z - p.z) * (r.x - p.x);
    };
    // Each segment must have the other's ends strictly on opposite sides. A zero product, from an
    // end lying on the other's line or from parallel overlap, does not count as crossing.
    return side(c, d, a) * side(c, d, b) < 0.0f && side(a, b, c) * side(a, b, d) < 0.0f;
}

// Both outputs are zeroed first, so without a world the ball rests at the origin.
void ballOf(Vector3* position, Vector3* velocity) {
    *position = Vector3{0.0f, 0.0f, 0.0f};
    *velocity = Vector3{0.0f, 0.0f, 0.0f};
    if (g_world && g_world->ball) g_world->ball(position, velocity);
}

} // namespace marking_instance_detail

namespace Animation {

namespace mid = marking_instance_detail;

void SetMarkingWorld(const MarkingWorld* world) {
    mid::g_world = world;
}

// No locomotion is made yet; Place does that once a position is known. Until then group_ is the
// running group, or the marking group if there is no other.
MarkingInstance::MarkingInstance(int32_t user, const MoveGroupSequence* markingGroup,
                                 const MoveGroupSequence* runningGroup, float directionOffset,
                                 float speed, float phase, int32_t markingClass)
    : user_(user), markingGroup_(markingGroup), runningGroup_(runningGroup),
      group_(runningGroup ? runningGroup : markingGroup), markingClass_(markingClass),
      speed_(speed), phase_(phase), directionOffset_(directionOffset) {
    if (SequenceInstancePool* pool = SequenceInstancePool::Instance())
        pool->SetTypeTag(this, KIND_MARKING);
}

MarkingInstance::~MarkingInstance() {
    locomotion_.Release();
}

// Starts the new group at the current speed, phase and relative travel so the stride does not
// jump. It is placed at once because a fresh instance does not know where he stands. Null keeps
// the present group.
void MarkingInstance::SwitchGroup(const MoveGroupSequence* group) {
    if (!group) return;
    group_ = group;
    locomotion_ =
        MakeInstance<MoveGroupInstance>(group, mid::wrap(travel_ - facing_), speed_, phase_);
    if (locomotion_) locomotion_->Place(position_, facing_);
}

void MarkingInstance::Place(const Vector3& position, float facing) {
    position_ = position;
    facing_ = facing;
    travel_ = mid::wrap(facing + directionOffset_);
    Vector3 ball, ballVelocity;
    mid::ballOf(&ball, &ballVelocity);
    const MoveGroupSequence* wanted =
        mid::ground(position, ball) < kNearBall && markingGroup_ ? markingGroup_ : runningGroup_;
    SwitchGroup(wanted ? wanted : group_);
    // The wanted values start equal to the actual ones, so he holds his course until the first
    // steering decision.
    wantedFacing_ = facing;
    wantedTravel_ = travel_;
    wantedSpeed_ = speed_;
    // Who steers him from the start: no settling is owed for it.
    const int32_t control =
        mid::g_world && mid::g_world->control ? mid::g_world->control(user_) : MARKING_COMPUTER;
    aiSteered_ = control != MARKING_PERSON;
    human_ = control != MARKING_COMPUTER;
    UpdateTarget();
    UpdateSpot();
    UpdateSideFlags();
}

void MarkingInstance::SetPosition(const Vector3& v) {
    position_ = v;
    if (locomotion_) locomotion_->SetPosition(v);
}

void MarkingInstance::SetParameters(float markingDistance, float approachSpeed, float sideSpeed,
                                    bool sprint) {
    markingDistance_ = markingDistance;
    approachSpeed_ = approachSpeed;
    sideSpeed_ = sideSpeed;
    sprint_ = sprint;
}

// Offers three points 48 from the opponent: A and B a quarter turn to either side of the given
// direction, C straight along it. approach_ remembers the choice between calls and indexes the
// array, so the enum values and the point order must agree.
void MarkingInstance::BuildApproach(const Vector3& person, float direction) {
    const Vector3 points[3] = {mid::along(person, mid::kApproachRadius, direction + 0.25f),
                               mid::along(person, mid::kApproachRadius, direction - 0.25f),
                               mid::along(person, mid::kApproachRadius, direction)};
    float d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = mid::ground(position_, points[i]);
    // With no earlier choice the strictly nearest side wins, and a tie for nearest falls to C.
    if (approach_ == APPROACH_NONE) {
        if (d[0] < d[1] && d[0] < d[2])
            approach_ = APPROACH_A;
        else if (d[1] < d[0] && d[1] < d[2])
            approach_ = APPROACH_B;
        else
            approach_ = APPROACH_C;
    } else {
        for (int x = 0; x < 3; ++x) {
            if (x == approach_) continue;
            const int y = (x + 1) % 3, z = (x + 2) % 3;
            // A change needs a lead of more than 16 over both others, which stops him dithering.
            // With C chosen and distances 50, 90 and 70, A wins as 66 < 70; were C at 64, he would
            // stay with C.
            if (d[x] + mid::kApproachHysteresis < d[y] && d[x] + mid::kApproachHysteresis < d[z]) {
                approach_ = x;
                break;
            }
        }
    }
    target_ = points[approach_];
}

// Picks what he runs at and measures distance_ to it. An opponent slower than 3 makes the target
// loose, which later slows the run-in and drops the side step.
void MarkingInstance::UpdateTarget() {
    looseTarget_ = false;
    Vector3 ball, ballVelocity;
    mid::ballOf(&ball, &ballVelocity);
    Vector3 velocity{};
    hasOpponent_ = mid::g_world && mid::g_world->opponent &&
                   mid::g_world->opponent(user_, &opponentPosition_, &velocity, &opponentToBall_);
    if (hasOpponent_) {
        // While a touch is pending the approach is built around the way to the touch point, ahead
        // of where the ball now lies.
        const float a =
            nextTouch_ >= 0 ? mid::heading(opponentPosition_, touchPoint_) : opponentToBall_;
        BuildApproach(opponentPosition_, a);
        targetVelocity_ = velocity;
        if (MATH_length2D(velocity.x, velocity.z) < mid::kLooseSpeed) {
            looseTarget_ = true;
            const float seen =
                std::fabs(mid::wrap(mid::heading(opponentPosition_, position_) - opponentToBall_));
            // Leaves the opponent for the ball itself if he already stands within 110 degrees of
            // the ball's side, or has come within 32 of the approach point.
            if (seen < mid::kOnBallSide || mid::ground(position_, target_) < mid::kNearApproach) {
                target_ = ball;
                targetVelocity_ = ballVelocity;
            }
        }
    } else {
        // Forgetting the choice lets the next opponent be approached from the nearest side,
        // without hysteresis from the last one.
        approach_ = APPROACH_NONE;
        target_ = ball;
        targetVelocity_ = ballVelocity;
        looseTarget_ = true;
    }
    target_.y = 0.0f;
    distance_ = mid::ground(position_, target_);
}

void MarkingInstance::UpdateSpot() {
    Vector3 ball, ballVelocity;
    mid::ballOf(&ball, &ballVelocity);
    // Without a goal mouth the spot lies toward the ball instead.
    Vector3 goal = ball;
    if (mid::g_world && mid::g_world->goalMouth) mid::g_world->goalMouth(user_, ball, &goal);
    const Vector3& from = hasOpponent_ ? opponentPosition_ : target_;
    // Measured out from the opponent, but in the direction from the target to the goal, so a
    // change of approach point also shifts the spot.
    spot_ = mid::along(from, markingDistance_, mid::heading(target_, goal));
}

void MarkingInstance::UpdateSideFlags() {
    if (!hasOpponent_) {
        // Clearing offsetSet_ makes the offset for the next opponent start at its wanted value
        // instead of easing from the old one.
        offsetSet_ = inWindow_ = nearLine_ = false;
        return;
    }
    const float a = mid::heading(opponentPosition_, spot_);
    // The line leans from the spot toward the ball by at most 0.125 turn. A ball 0.2 round gives
    // 0.125; one 0.3 round is past a quarter turn and gives no lean.
    float m = mid::wrap(opponentToBall_ - a);
    if (std::fabs(m) > 0.25f)
        m = 0.0f;
    else
        m = m > mid::kOffsetLimit ? mid::kOffsetLimit
                                  : (m < -mid::kOffsetLimit ? -mid::kOffsetLimit : m);
    approachOffset_ = offsetSet_ ? MATH_turnToward(approachOffset_, m, mid::kOffsetRate) : m;
    offsetSet_ = true;
    const float line = mid::wrap(a + approachOffset_);
    const float d = mid::ground(position_, opponentPosition_);
    float window = 0.0694444f;
    if (d < 32.0f)
        window = 0.0f;
    else if (d < markingDistance_)
        window = 0.125f - (d - 32.0f) / (markingDistance_ - 32.0f) * 0.0555556f;
    // Below 32 the base is 0, so the flag cannot be gained there, but one already set survives
    // while he is within 5 degrees of the line.
    window += inWindow_ ? mid::kFlagMargin : -mid::kFlagMargin;
    const float off = std::fabs(mid::wrap(mid::heading(opponentPosition_, position_) - line));
    inWindow_ = off < window;
    // 60 degrees with the same hysteresis: gained inside 55, lost at 65.
    const float near =
        (d < 32.0f ? 0.0f : 1.0f / 6.0f) + (nearLine_ ? mid::kFlagMargin : -mid::kFlagMargin);
    nearLine_ = off < near;
}

void MarkingInstance::ComputeVelocity() {
    const float toTarget = mid::heading(position_, target_);
    // Adding the target's own velocity makes approachSpeed_ a closing speed relative to a moving
    // target.
    Vector3 v{approachSpeed_ * MATH_sin(toTarget) + targetVelocity_.x, 0.0f,
              approachSpeed_ * MATH_cos(toTarget) + targetVelocity_.z};
    if (!inWindow_ && !looseTarget_ && hasOpponent_) {
        // A side step toward the spot, scaled down as it comes close.
        const float toSpot = mid::heading(position_, spot_);
        const float gap = mid::ground(position_, spot_);
        // Full strength from a gap of 16 * sideSpeed_ upward: at side speed 2 that is 32, and a
        // gap of 16 gives half. The test avoids dividing by zero.
        const float scale = sideSpeed_ > 0.0f ? mid::clamp01(gap / (16.0f * sideSpeed_)) : 0.0f;
        v.x += sideSpeed_ * scale * MATH_sin(toSpot);
        v.z += sideSpeed_ * scale * MATH_cos(toSpot);
    }
    float cap = sprint_ ? 9.0f : 7.0f;
    if (looseTarget_) {
        // Over the last 96 the cap falls toward the target's own speed so that he does not overrun
        // it. For a ball at rest 48 away, the cap of 7 becomes 3.5.
        const float t = mid::clamp01(distance_ / 96.0f);
        const float slow =
            MATH_lerpClamped(MATH_length2D(targetVelocity_.x, targetVelocity_.z), cap, t);
        if (slow < cap) cap = slow;
    }
    float speed = MATH_length2D(v.x, v.z);
    if (speed > cap) speed = cap;
    const float lo = sprint_ ? 3.0f : 1.5f, hi = sprint_ ? 9.0f : 7.0f;
    // The floor of 1.5, or 3 when sprinting, outranks the cap above, so he keeps moving until he
    // is within 1 of the target.
    wantedSpeed_ = speed < lo ? lo : (speed > hi ? hi : speed);
    if (distance_ < 1.0f) wantedSpeed_ = 0.0f;
    // A zero vector has no heading, so the former travel direction is kept.
    if (v.x != 0.0f || v.z != 0.0f) wantedTravel_ = MATH_atan2(v.x, v.z);
}

void MarkingInstance::UpdateControl() {
    const int32_t control =
        mid::g_world && mid::g_world->control ? mid::g_world->control(user_) : MARKING_COMPUTER;
    // Assisted control sets both flags: a person has him, but the computer steers.
    const bool ai = control != MARKING_PERSON;
    const bool human = control != MARKING_COMPUTER;
    // Taking the stick back from the computer, or a person taking him over, lets the steering
    // settle before strafing is held back.
    if ((aiSteered_ && !ai) || (human && !human_)) controlSettle_ = mid::kControlSettle;
    // Stored after the comparison above, which needs the previous call's values to notice a change
    // of hands.
    aiSteered_ = ai;
    human_ = human;
}

bool MarkingInstance::ManualMove(const Vector3& ball) {
    if (!mid::g_world || !mid::g_world->manualMove) return false;
    // Strafing, to keep his body to the ball, while the ball is near and on the way to his goal,
    // and while the steering settles.
    Vector3 goal = ball;
    // If nothing moves the goal off the ball, the two headings agree and only the distance test
    // decides.
    if (mid::g_world->goalMouth) mid::g_world->goalMouth(user_, ball, &goal);
    const bool towardGoal =
        mid::ground(position_, ball) < mid::kStrafeBallRange &&
        std::fabs(mid::wrap(mid::heading(position_, ball) - mid::heading(position_, goal))) <
            mid::kStrafeGoalCone;
    return mid::g_world->manualMove(user_, towardGoal || controlSettle_ >= 0, &wantedTravel_,
                                    &wantedSpeed_);
}

void MarkingInstance::Advance(float dt) {
    // Counts go down by one per call whatever the size of dt. nextTouch_ stops at -1, while the
    // others run on below zero.
    if (dt > 0.0f) {
        if (nextTouch_ >= 0) --nextTouch_;
        --controlSettle_;
        --react_;
        --tackleReaction_;
        --tackleWait_;
    }
    UpdateControl();
    UpdateTarget();
    UpdateSpot();
    UpdateSideFlags();
    // A zero step still refreshes target, spot and flags, but neither steers nor moves him.
    if (dt <= 0.0f) return;
    Vector3 ball, ballVelocity;
    mid::ballOf(&ball, &ballVelocity);
    if (tackleReaction_ < 0) {
        // A person steers with the stick; the computer marks once it has reacted to the touch.
        // Either way the body stays turned to the ball unless he runs hard.
        bool moved = false;
        if (!aiSteered_) moved = ManualMove(ball);
        // While the computer is still reacting, the old wanted values stand and he runs on as
        // before. A person whose stick gives no move gets the computed one without that wait.
        if (!moved && (aiSteered_ ? react_ < 0 : true)) {
            ComputeVelocity();
            moved = true;
        }
        if (moved) {
            wantedFacing_ = mid::heading(position_, ball);
            // He turns to face his run above speed 8, or above 5 when away from the line: at 6 he
            // watches the ball near the line and runs facing forward elsewhere.
            if (wantedSpeed_ > 8.0f || (wantedSpeed_ > 5.0f && !nearLine_))
                wantedFacing_ = wantedTravel_;
        }
    }
    const MoveGroupSequence* wanted =
        mid::ground(position_, ball) < kNearBall && markingGroup_ ? markingGroup_ : runningGroup_;
    if (wanted && wanted != group_) SwitchGroup(wanted);
    // He turns more slowly when fast: 0.02 turn a call up to speed 3, 0.015 at 5 and 0.01 from 7.
    const float r = MATH_lerpClamped(0.02f, 0.01f, mid::clamp01((speed_ - 3.0f) / 4.0f));
    facing_ = MATH_turnToward(facing_, wantedFacing_, r);
    travel_ = MATH_turnToward(travel_, wantedTravel_, r);
    // Speed changes by at most 0.2 a call and lands exactly on the wanted value once within that
    // step.
    speed_ += wantedSpeed_ > speed_ + 0.2f
                  ? 0.2f
                  : (wantedSpeed_ < speed_ - 0.2f ? -0.2f : wantedSpeed_ - speed_);
    if (auto* loco = static_cast<MoveGroupInstance*>(locomotion_.Get())) {
        // Inputs go in before Advance and results are read back after it, so the move group has
        // the last word on position, speed and phase.
        loco->StoreFacing(facing_);
        loco->SetTravelDirection(travel_);
        loco->SetSpeed(speed_);
        loco->Advance(dt);
        position_ = loco->Position();
        speed_ = loco->Speed();
        phase_ = loco->Phase();
    } else {
        position_ = mid::along(position_, speed_ * dt, travel_);
    }
}

void MarkingInstance::EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) {
    if (locomotion_) locomotion_->EvaluatePose(pose, caches, layers);
}

const Animation::Sequence* MarkingInstance::GetSequence() const {
    return group_;
}

bool MarkingInstance::SequenceId(uint32_t* out) const {
    if (!group_) return false;
    *out = group_->Id();
    return true;
}

bool MarkingInstance::UsesBank(const SequenceBank* bank) const {
    return locomotion_ && locomotion_->UsesBank(bank);
}

// touched_ is set at any distance and waits for SetOpponentTouch to use it up. The reaction delay
// starts only within 360 of the target, and the direction is kept for HasTackleOpening to compare
// with.
void MarkingInstance::NotifyOpponentTouch(int32_t ticks, float direction) {
    touched_ = true;
    if (distance_ < mid::kNotice) {
        react_ = ticks + 1;
        touchFacing_ = direction;
    }
}

void MarkingInstance::SetOpponentTouch(int32_t ticks, const Vector3& point) {
    // Stored first because UpdateTarget and CrossesBallPath below both read the new touch.
    nextTouch_ = ticks;
    touchPoint_ = point;
    if (touched_) {
        UpdateTarget();
        if (distance_ < mid::kNotice) {
            // Higher classes react sooner and sprinting costs 3 ticks: class 2 waits 8 - 3 - 2 =
            // 3, or 6 at a sprint. A negative result counts as already expired.
            const int32_t wait = mid::kTackleWaitBase - (sprint_ ? 0 : 3) - markingClass_;
            react_ = wait;
            // Running across the ball's way to the touch, he does not hold off his tackle.
            if (!CrossesBallPath()) tackleWait_ = wait;
        }
    }
    touched_ = false;
}

bool MarkingInstance::IsOnBallSide() const {
    // Against an opponent moving at 3 or faster the target is not loose, so the answer is false
    // wherever he stands.
    if (!hasOpponent_ || !looseTarget_) return false;
    return std::fabs(mid::wrap(mid::heading(opponentPosition_, position_) - opponentToBall_)) <
           mid::kOnBallSide;
}

bool MarkingInstance::CrossesBallPath() const {
    Vector3 ball, ballVelocity;
    mid::ballOf(&ball, &ballVelocity);
    const Vector3 ahead = mid::along(position_, mid::kPathProbe, travel_);
    // The ball's way is a fixed 160 toward the touch point, so it can reach beyond a nearer touch.
    const Vector3 ballWay = mid::along(ball, mid::kPathProbe, mid::heading(ball, touchPoint_));
    return mid::segmentsCross(position_, ahead, ball, ballWay);
}

bool MarkingInstance::HasTackleOpening() const {
    // Once nextTouch_ has run out, touchPoint_ is stale and must not be judged.
    if (!locomotion_ || nextTouch_ < 0) return false;
    if (distance_ >= mid::kSpotLimit) return false;
    // The target must lie within 120 degrees of his facing, and his travel within 60.
    if (std::fabs(mid::wrap(mid::heading(position_, target_) - facing_)) >= 1.0f / 3.0f)
        return false;
    if (std::fabs(mid::wrap(travel_ - facing_)) >= 1.0f / 6.0f) return false;
    if (CrossesBallPath()) return false;
    Vector3 ball, ballVelocity;
    mid::ballOf(&ball, &ballVelocity);
    // The way to the touch must differ by more than 22.5 degrees from the direction
    // NotifyOpponentTouch stored.
    return std::fabs(mid::wrap(mid::heading(ball, touchPoint_) - touchFacing_)) > mid::kTouchTurn;
}

bool MarkingInstance::IsWideOfLine() const {
    const float moving = MATH_atan2(targetVelocity_.x, targetVelocity_.z);
    // True when the target moves more than 120 degrees away from his own heading to the spot, so
    // nearly against it.
    return std::fabs(mid::wrap(moving - mid::heading(position_, spot_))) > 1.0f / 3.0f;
}

// Builds a separate instance, already placed, and leaves this one untouched. Without a group the
// reference is empty, so callers must check it.
SequenceInstanceRef MarkingInstance::MakeSuccessor() const {
    if (!group_) return SequenceInstanceRef();
    SequenceInstanceRef next =
        MakeInstance<MoveGroupInstance>(group_, mid::wrap(travel_ - facing_), speed_, phase_);
    if (next) next->Place(position_, facing_);
    return next;
}

} // namespace Animation
