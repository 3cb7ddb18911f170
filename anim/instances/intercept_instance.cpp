/*
 * Chases a moving ball by solving the meeting anew on each Advance and steering a move group
 * toward it. Place sets the start and forgets the former meeting; Advance then weighs that meeting
 * against a fresh solution and leaves point_ and ticks_ for Steer. Steer turns them into travel_,
 * speed_ and facing_, pushes these into locomotion_ and moves position_ itself. Angles are in
 * turns, with heading 0 along +z, and the steering limits apply per call, not per dt.
 */
#include "anim/instances/intercept_instance.h"

#include <algorithm>
#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/control/player_controller.h"
#include "anim/instances/move_group_instance.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/interception.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"

namespace intercept_instance_detail {

Animation::InterceptHooks g_hooks = {};

constexpr float kLargest = 3.4028235e38f;
constexpr float kKeeperReach = 80.0f;
constexpr float kOutfieldReach = 10.0f;
constexpr float kRaisedReach = 88.0f;
constexpr float kRunSpeed = 7.0f;
constexpr float kAccel = 0.4f;
constexpr float kFacingStep = 0.02f;
constexpr float kFaceBallSpeed = 4.63f;
constexpr float kStopAngle = 0.097222224f; // 35 degrees
constexpr float kArrived = 16.0f;

// Brings an angle into -0.5 up to, but not including, 0.5: 0.75 gives 0.75 - floor(1.25) = -0.25.
float wrap(float a) {
    return a - std::floor(a + 0.5f);
}
// Wrapping the difference first makes the turn take the short way round: from 0.45 to -0.45 with a
// limit of 0.02 gives 0.47, not 0.43.
float turnToward(float from, float to, float most) {
    return wrap(from + std::clamp(wrap(to - from), -most, most));
}
float headingTo(const Vector3& a, const Vector3& b) {
    return MATH_atan2(b.x - a.x, b.z - a.z);
}
float ground(const Vector3& a, const Vector3& b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

} // namespace intercept_instance_detail

namespace Animation {

namespace iid = intercept_instance_detail;

// The table is copied, so the caller need not keep it. Null clears the hooks, and their users then
// go without a receiver, a chase category or a controller.
void ANIM_setInterceptHooks(const InterceptHooks* hooks) {
    iid::g_hooks = hooks ? *hooks : InterceptHooks{};
}

InterceptInstance::InterceptInstance(AI::MatchPlayer* player, const MoveGroupSequence* group,
                                     float speed, float travelOffset, float phase)
    : player_(player), group_(group), speed_(speed), offset_(travelOffset),
      reach_(player && player->role == 0 ? iid::kKeeperReach : iid::kOutfieldReach),
      ticks_(iid::kLargest) {
    if (group_)
        locomotion_ = MakeInstance<DrivenMoveGroupInstance>(group_, travelOffset, speed, phase);
    if (SequenceInstancePool* pool = SequenceInstancePool::Instance())
        pool->SetTypeTag(this, KIND_INTERCEPT);
}

// Resetting ticksRun_ makes the next Advance take the fresh solution, since point_ and ticks_ no
// longer describe a meeting. The travel offset given at construction is applied to the new facing.
void InterceptInstance::Place(const Vector3& position, float facing) {
    ticksRun_ = 0;
    position_ = position;
    facing_ = facing;
    travel_ = iid::wrap(facing + offset_);
    ticks_ = iid::kLargest;
    point_ = Vector3{0.0f, 0.0f, 0.0f};
    if (locomotion_) locomotion_->Place(position, facing);
}

void InterceptInstance::SetSolverSpeed(float speed) {
    const float top = group_ ? group_->GetMaxSpeed(0.0f) : speed;
    solverSpeed_ = std::min(speed, top);
}

void InterceptInstance::Advance(float dt) {
    // One tick of the former countdown has passed, so the old meeting is now due in t ticks.
    const float t = ticks_ - 1.0f;
    ++ticksRun_;
    const bool first = ticksRun_ == 1;
    const Vector3 at = position_;
    AI::InterceptRunner runner{at, travel_, facing_, speed_};
    float q = iid::kLargest, qDistance = 0.0f;
    if (t >= 0.0f && !first) {
        Vector3 ball;
        float d = 0.0f, heading = 0.0f;
        AI::BALL_predictFromPlayer(at, t, &d, &heading, &ball);
        qDistance = std::max(0.0f, d - 16.0f);
        q = AI::PLAYER_estimateReachTime(runner, qDistance, heading, solverSpeed_);
        // The old meeting survives only if he can still be there by the time the ball is;
        // otherwise it loses to whatever the solver finds.
        if (q > t) q = iid::kLargest;
    }
    bool teammateMeets = false;
    int contact = 0;
    if (player_ && iid::g_hooks.receiverContactTick &&
        iid::g_hooks.receiverContactTick(player_->side, &contact)) {
        // ticks_ still holds the previous call's countdown here. At tick 1000 with 30 left he is
        // due at 1030, so a receiver's contact from 1026 to 1034 counts as the same meeting.
        const float due = float(AI::MATCH_state().tick) + ticks_;
        teammateMeets = std::fabs(float(contact) - due) <= 4.0f;
    }
    // Only the outfield reach of 10 passes this test. Once raised to 88 it stays there, as nothing
    // lowers it again.
    if (reach_ < 16.0f) {
        const Vector3& ball = AI::BALL_get().position;
        if (AI::FIELD_isInPenaltyAreaOf(0, ball) || AI::FIELD_isInPenaltyAreaOf(1, ball) ||
            teammateMeets)
            reach_ = iid::kRaisedReach;
    }
    Vector3 point;
    float tick = iid::kLargest, estimate = 0.0f;
    AI::BALL_intercept(runner, solverSpeed_, reach_, &point, &tick, &estimate, false);
    // When the old meeting comes sooner, point_ is left alone, which keeps him from swerving
    // between nearly equal solutions.
    if (!first && q < tick) {
        ticks_ = q;
        estimate_ = qDistance;
    } else {
        point_ = point;
        ticks_ = tick;
        estimate_ = estimate;
    }
    Steer(dt, teammateMeets);
}

void InterceptInstance::Steer(float dt, bool teammateMeets) {
    if (locomotion_) locomotion_->Advance(dt);
    const float a = iid::headingTo(position_, point_);
    const float g = iid::ground(position_, point_);
    // Below speed 1.6 the limit of a whole turn lets him set off straight at the point; when
    // faster he bends his run by at most 0.01 turn, or 3.6 degrees, a call.
    travel_ = iid::turnToward(travel_, a, speed_ < 1.6f ? 1.0f : 0.01f);
    const float e = iid::wrap(a - travel_);
    const bool onTime = std::fabs(ticks_ - estimate_) < 2.0f;
    const float J = g;
    // runPast_ is a latch: once set it holds over later calls until the receiver's contact
    // coincides with his own.
    if (teammateMeets)
        runPast_ = false;
    else if (!onTime && AI::BALL_getMaxHeight() > 16.0f && J > 160.0f && ticksRun_ > 5)
        runPast_ = true;
    float target = iid::kRunSpeed;
    if (runPast_) {
        const int category =
            iid::g_hooks.chaseCategory && player_ ? iid::g_hooks.chaseCategory(player_) : 0;
        // The distance is shortened by a margin that depends on the category. In the default case
        // it grows from 40 at speed 3 to 100 at speed 9, so speed 6 gives 70.
        float f = J - (category == 1 ? 20.0f
                       : category == 2 || category == 3
                           ? 40.0f
                           : 40.0f + 60.0f * std::clamp((speed_ - 3.0f) / 6.0f, 0.0f, 1.0f));
        f = std::max(0.0f, f);
        // Aims to cover the shortened distance 8 ticks early. With 160 to go and 48 ticks left,
        // 160 / 40 = 4, raised by 2 to 6; the result is capped at the run speed of 7.
        const float left = ticks_ - 8.0f;
        float v = left > 0.0f ? f / left : iid::kRunSpeed;
        if (v < iid::kRunSpeed) v += 2.0f;
        target = std::min(v, iid::kRunSpeed);
    }
    // Braking by 0.4 a tick from speed v takes about v * v / 0.8 = 1.25 * v * v, plus one tick of
    // travel: 68.25 at speed 7. A heading error above 35 degrees also brakes him, because he turns
    // freely only when slow.
    bool stop = (!onTime && g < speed_ + 1.25f * speed_ * speed_) || g < iid::kArrived ||
                std::fabs(e) > iid::kStopAngle;
    const Vector3& ball = AI::BALL_get().position;
    const float b = iid::wrap(iid::headingTo(position_, ball) - facing_);
    // At 0.02 turn a call, facing the ball takes 50 calls per turn, and 10 are added: 0.3 turn
    // away gives 15 + 10 = 25.
    if (!onTime && std::fabs(b) * 50.0f + 10.0f > estimate_) stop = true;
    if (stop) target = 0.0f;
    speed_ += std::clamp(target - speed_, -iid::kAccel, iid::kAccel);
    const float faceTo =
        speed_ < iid::kFaceBallSpeed || stop ? iid::headingTo(position_, ball) : travel_;
    facing_ = iid::turnToward(facing_, faceTo, iid::kFacingStep);
    // The flag is 1 just when he is stopping, since a run-past target is never below 2.
    if (player_ && iid::g_hooks.controllerOf)
        if (PlayerController* c = iid::g_hooks.controllerOf(player_))
            c->SetTargetPosition(point_, target < 1.0f ? 1 : 0);
    const float r = iid::wrap(facing_ - travel_);
    // The group's speed range depends on the angle between body and travel, so this must follow
    // the facing update. Its minimum can keep him moving although the target is 0.
    if (group_) speed_ = std::clamp(speed_, group_->GetMinSpeed(r), group_->GetMaxSpeed(r));
    // The cast holds because locomotion_ is assigned only in the constructor, from a driven move
    // group.
    if (auto* loco = static_cast<MoveGroupInstance*>(locomotion_.Get())) {
        loco->SetSpeed(speed_);
        loco->SetFacing(facing_);
        // The animation's direction closes a fifth of the gap each call, while the position below
        // follows travel_ at once.
        loco->SetTravelDirection(iid::wrap(loco->TravelDirection() +
                                           0.2f * iid::wrap(travel_ - loco->TravelDirection())));
        const float cycle = group_ ? group_->GetCycleTime(r, speed_) : 0.0f;
        float phase = loco->Phase() + (cycle > 0.0f ? dt / cycle : 0.0f);
        // One subtraction is enough while a step is shorter than a cycle: 0.98 plus 1/25 gives
        // 1.02, then 0.02.
        if (phase > 1.0f) phase -= 1.0f;
        loco->SetPhase(phase);
    }
    position_.x += dt * speed_ * MATH_sin(travel_);
    position_.z += dt * speed_ * MATH_cos(travel_);
    // Written last, so that this path overrides any position the move group reached in its own
    // Advance.
    if (locomotion_) locomotion_->SetPosition(position_);
}

void InterceptInstance::EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) {
    if (locomotion_) locomotion_->EvaluatePose(pose, caches, layers);
}

// Hands over direction, speed and phase so the stride carries on. The new instance is not placed
// here, and without a group the reference is empty.
SequenceInstanceRef InterceptInstance::CreateNext() {
    if (!group_) return SequenceInstanceRef();
    return MakeInstance<MoveGroupInstance>(group_, iid::wrap(travel_ - facing_), speed_, Phase());
}

const Animation::Sequence* InterceptInstance::GetSequence() const {
    return group_;
}

float InterceptInstance::Phase() const {
    return locomotion_ ? locomotion_->Phase() : 0.0f;
}

float InterceptInstance::Time() const {
    return locomotion_ ? locomotion_->Time() : 0.0f;
}

bool InterceptInstance::SequenceId(uint32_t* out) const {
    return locomotion_ && locomotion_->SequenceId(out);
}

void InterceptInstance::SetPosition(const Vector3& v) {
    position_ = v;
    if (locomotion_) locomotion_->SetPosition(v);
}

bool InterceptInstance::UsesBank(const SequenceBank* bank) const {
    return group_ && group_->Bank() == bank;
}

} // namespace Animation
