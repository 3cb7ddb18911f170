/*
 * Plays a trap animation through a wrapped instance and sends the ball on when the contact
 * countdown runs out. PlaceAndStop fixes the direction the ball leaves in and whether the player
 * stops with it, so it has to run before the contact. Advance counts down and calls PlayBall,
 * which gets a target and a number of ticks from PlanTrap, launches the ball, then reports the
 * touch through the callback, the event bus and the hooks. The hook table is shared by all trap
 * instances.
 */
#include "anim/instances/trap_instance.h"

#include <climits>
#include <cstring>

#include "anim/bank/sequence.h"
#include "anim/instances/clip_instance.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/ball_possession.h"
#include "match/event_bus.h"
#include "match/kick_launch.h"
#include "match/match_player.h"
#include "platform/maths.h"
#include "system/game_random.h"

namespace trap_instance_detail {

// Advance goes on subtracting 1 after the touch; from the largest float that changes nothing, so
// the countdown cannot run out a second time.
constexpr float kNoContact = 3.4028235e38f;
constexpr int kTrapTouchKind = 30;
constexpr uint16_t kTrapColumn = 3;
constexpr uint32_t kNoActionFlag = 0x10;
constexpr uint16_t kLiftColumn = 5;
constexpr uint32_t kLiftFlag = 0x100;
constexpr int kActionDelay = 15;
constexpr float kHighBall = 24.0f;
constexpr float kMisControlHeight = 16.0f;
constexpr uint32_t kPassedBallFlags = 0x2004;
constexpr float kStopSpeed = 1.5f;
constexpr int kTrapEventHigh = 83;
constexpr int kTrapEventLow = 84;
// The rolled first touch must still be in play this many ticks after the planned collection (a
// touch rolls on a long way when not met), else it is cushioned this far ahead of the ball.
constexpr int kCollectTicks = 120;
constexpr float kCushionDistance = 35.0f;

bool controlsAlways(const AI::MatchPlayer*) {
    return true;
}
void noEvents(AI::MatchPlayer*) {}
void noContact(AI::MatchPlayer*, int, const Vector3&) {}
bool ownPlan(const AI::MatchPlayer*, float, const Vector3&, float, Animation::TouchPlacement*) {
    return false;
}
void noTurnNotice(int) {}
void noTouchNotice(int, const Vector3&) {}
// Every slot holds a real function, so calls through g_hooks need no null checks.
const Animation::TrapHooks kNeutralHooks = {controlsAlways, noEvents,     noContact,
                                            ownPlan,        noTurnNotice, noTouchNotice};
Animation::TrapHooks g_hooks = kNeutralHooks;

// Heading 0 points along +z and 0.25 along +x; the height of the start point is kept.
Vector3 along(const Vector3& from, float distance, float heading) {
    return Vector3{from.x + distance * MATH_sin(heading), from.y,
                   from.z + distance * MATH_cos(heading)};
}

float absf(float v) {
    return v < 0.0f ? -v : v;
}

// The 1/16 shift centres octant 0 on straight ahead, and the 4 takes back the half turn that made
// t positive. For 0.25, t is 0.8125, int(6.5) is 6 and (6 + 4) & 7 gives 2.
int octantOf(float turns) {
    const float t = GEOM_wrapTurns(turns + 1.0f / 16.0f) + 0.5f; // 0..1
    return (int(t * 8.0f) + 4) & 7;
}

// A missing sequence or follow-on record counts as speed 0, which PlaceAndStop takes as slow
// enough to stop.
float followOnSpeed(const Animation::Sequence* s) {
    const Animation::FollowOnRecord* f = s ? s->FollowOn() : nullptr;
    return f ? f->Speed() : 0.0f;
}

} // namespace trap_instance_detail

namespace Animation {

namespace tid = trap_instance_detail;

// The table is copied, so the caller need not keep it alive. Its slots are called unchecked, so
// none may be null.
void ANIM_setTrapHooks(const TrapHooks* hooks) {
    tid::g_hooks = hooks ? *hooks : tid::kNeutralHooks;
}

// Works from its input alone; the random rolls are drawn by the caller. For a ground ball with
// endSpeed 6, framesLeft 4 and no stop, extraTicks is 6, d is 50 and w is 11: the end point runs
// on by 36, the target lies 50 + trapDistance past it, and ticks is 15.
TrapPlan PlanTrapTouch(const TrapPlanInput& in) {
    TrapPlan plan = {};
    plan.ballDirection = in.ballDirection;
    // Pads a short remainder to 10 frames, so ticks is at least 15 whatever the animation has
    // left.
    plan.extraTicks = in.framesLeft < 10 ? 10 - in.framesLeft : 0;
    const float e = in.endSpeed;
    float d = 0.0f;
    int w = 0;
    if (e > 8.0f) {
        d = 100.0f;
        w = plan.extraTicks + 8;
    } else {
        // Rises from 0 at speed 5 to 1 at speed 7, so a ground touch adds 40 to 60 and a high ball
        // 80 to 100.
        float a = (e - 5.0f) / 2.0f;
        a = a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a;
        if (in.stopAfter) {
            d = 35.0f;
            w = plan.extraTicks + 8;
        } else if (in.highBall) {
            d = 80.0f + 20.0f * a;
            w = plan.extraTicks + 8;
        } else {
            d = 40.0f + 20.0f * a;
            w = plan.extraTicks + 5;
        }
    }
    // The end point runs on by the missing frames at the end speed.
    const Vector3 end = tid::along(in.endPoint, float(plan.extraTicks) * e, in.ballDirection);
    // The class's trap distance is the usual addition to d. A fast pass replaces it with 100,
    // since d never exceeds 100 here.
    float further = in.trapDistance;
    if (in.fastPassedBall) {
        further = d > 100.0f ? d : 100.0f;
    } else if (in.ballMaxHeight > tid::kMisControlHeight && in.failRate > in.failRoll) {
        // A mis-controlled high ball: it bounces off further, up to 30 degrees off the line.
        plan.failed = true;
        // Maps the roll from 0..1 to -1/12..1/12 of a turn: 0.75 gives 1/24, or 15 degrees. The
        // end point has already run on along the unturned line.
        plan.ballDirection =
            GEOM_wrapTurns(in.ballDirection + (in.deviationRoll * 2.0f - 1.0f) / 12.0f);
        further = 100.0f;
    }
    plan.target = tid::along(end, further + d, plan.ballDirection);
    // If the target is more than a quarter turn off the way out as seen from the ball, the touch
    // would send the ball backwards, so it goes just 5 units ahead of the ball instead.
    const float toTarget = MATH_atan2(plan.target.x - in.ball.x, plan.target.z - in.ball.z);
    if (tid::absf(GEOM_wrapTurns(toTarget - plan.ballDirection)) > 0.25f)
        plan.target = tid::along(in.ball, 5.0f, plan.ballDirection);
    plan.target.y = 0.0f;
    plan.ticks = w + in.framesLeft;
    return plan;
}

// Without a trap or a contact tag the contact frame is 0, so the first Advance already reaches the
// contact.
TrapInstance::TrapInstance(const SequenceInstanceRef& played, const ClipSequence* trap,
                           BallPlayed ballPlayed, AI::MatchPlayer* player, bool redirect)
    : played_(played), ballPlayed_(ballPlayed), trap_(trap), player_(player), redirect_(redirect) {
    if (trap_) trap_->GetContactFrameTag(&contactTag_);
    const int frame = contactTag_ ? contactTag_->Frame() : 0;
    countdown_ = float(frame);
    // Picks the class whose fail rate and trap distance PlanTrap looks up. Role 0 counts as
    // excellent whatever his attribute, and no player counts as average.
    controlClass_ = !player_ ? AI::ATTRCLASS_AVERAGE
                    : player_->role == 0
                        ? AI::ATTRCLASS_EXCELLENT
                        : AI::PLAYER_getAttributeClass(player_, AI::ATTR_BALL_CONTROL);
    // INT_MAX keeps CanAct false for the rest of such a trap once its opening moments are over.
    actionFrame_ =
        trap_ && trap_->Column() == tid::kTrapColumn && (trap_->Flags() & tid::kNoActionFlag) != 0
            ? INT_MAX
            : frame + tid::kActionDelay;
    if (!played_ && trap_) played_ = MakeInstance<ClipInstance>(trap_, 1.0f, 0.0f, false);
}

void TrapInstance::EvaluatePose(PoseStack* pose, EvaluatorCaches* caches, bool layers) {
    if (played_) played_->EvaluatePose(pose, caches, layers);
}

// The countdown drops by one per call whatever dt is; dt only drives the played instance. If the
// hook refuses control at the contact, the countdown stays at or below 0 and the hook is asked
// again on each later Advance.
void TrapInstance::Advance(float dt) {
    countdown_ -= 1.0f;
    if (played_) {
        played_->Advance(dt);
        position_ = played_->Position();
        facing_ = played_->Facing();
    }
    if (!ballPlayedDone_ && countdown_ <= 0.0f && tid::g_hooks.controlsTouch(player_)) PlayBall();
}

void TrapInstance::Place(const Vector3& position, float facing) {
    PlaceAndStop(position, facing);
}

// The direction tag holds a turn relative to the facing: facing 0.4 and tag 0.25 make 0.65,
// wrapped to -0.35. Without a tag the ball leaves straight ahead.
bool TrapInstance::PlaceAndStop(const Vector3& position, float facing) {
    position_ = position;
    facing_ = facing;
    if (played_) played_->Place(position, facing);
    placedFacing_ = facing;
    const SequenceTag* direction = nullptr;
    if (trap_ && trap_->GetContactDirectionTag(&direction)) {
        ballDirection_ = GEOM_wrapTurns(facing + direction->F32(4));
        contactOctant_ = tid::octantOf(direction->F32(4));
    } else {
        ballDirection_ = GEOM_wrapTurns(facing);
        contactOctant_ = 0;
    }
    // A trap that sends the ball off to another octant never stops him, however slow its follow-on
    // is. The result also rules out TryRedirect and the placeTouch hook later.
    stopAfter_ = tid::followOnSpeed(trap_) < tid::kStopSpeed && contactOctant_ == 0;
    return stopAfter_;
}

SequenceInstanceRef TrapInstance::CreateNext() {
    return played_ ? played_->CreateNext() : SequenceInstanceRef();
}
float TrapInstance::BlendOutTime() const {
    return played_ ? played_->BlendOutTime() : 0.0f;
}
uint16_t TrapInstance::BlendCurve() const {
    return played_ ? played_->BlendCurve() : 0;
}
// Gives the trap itself, which can differ from the sequence of a played instance that was handed
// in.
const Animation::Sequence* TrapInstance::GetSequence() const {
    return trap_;
}
float TrapInstance::Speed() const {
    return played_ ? played_->Speed() : 0.0f;
}
float TrapInstance::TravelDirection() const {
    return played_ ? played_->TravelDirection() : facing_;
}
float TrapInstance::Time() const {
    return played_ ? played_->Time() : 0.0f;
}
bool TrapInstance::SequenceId(uint32_t* out) const {
    return played_ && played_->SequenceId(out);
}
float TrapInstance::TimeLeft() const {
    return played_ ? played_->TimeLeft() : 0.0f;
}
void TrapInstance::SetPosition(const Vector3& v) {
    position_ = v;
    if (played_) played_->SetPosition(v);
}
bool TrapInstance::UsesBank(const SequenceBank* bank) const {
    return (trap_ && trap_->Bank() == bank) || (played_ && played_->UsesBank(bank));
}

int TrapInstance::GetContactFrame() const {
    return contactTag_ ? contactTag_->Frame() : 0;
}

// With the contact at frame 12 he may act up to time 2 and again from time 27.
bool TrapInstance::CanAct() const {
    const float t = Time();
    return t <= 2.0f || t >= float(actionFrame_);
}

// Looks back from a point 63 units ahead of the ball on its path: the player must lie within 10
// degrees of the line back toward the ball. A nearly still ball, or a trap that is no redirect,
// passes without the test.
bool TrapInstance::IsBehindBallLine() const {
    const AI::BallState& ball = AI::BALL_get();
    const float speed =
        MATH_sqrt(ball.velocity.x * ball.velocity.x + ball.velocity.z * ball.velocity.z);
    if (speed < 0.5f || !redirect_) return true;
    const float travel = MATH_atan2(ball.velocity.x, ball.velocity.z);
    const Vector3 ahead = tid::along(ball.position, 63.0f, travel);
    const float toPlayer = MATH_atan2(position_.x - ahead.x, position_.z - ahead.z);
    return tid::absf(GEOM_wrapTurns(toPlayer - (travel + 0.5f))) <= 1.0f / 36.0f;
}

// Can turn a plain trap into a redirect only in the last 20 counts before the contact. Asking
// again after success stays true.
bool TrapInstance::TryRedirect() {
    if (redirect_) return true;
    if (countdown_ >= 0.0f && countdown_ < 20.0f && !stopAfter_) {
        redirect_ = true;
        return true;
    }
    return false;
}

// Sets the target, ticks, direction and failure that PlayBall uses, and returns half the ball's
// vertical speed held to -2..1: a fall of -6 gives -3, held to -2.
float TrapInstance::PlanTrap() {
    const AI::BallState& ball = AI::BALL_get();
    float v = ball.velocity.y * 0.5f;
    v = v < -2.0f ? -2.0f : v > 1.0f ? 1.0f : v;
    Vector3 predicted;
    AI::BALL_getPredictedPos(countdown_ > 0.0f ? int(countdown_) : 0, true, &predicted);
    TrapPlanInput in = {};
    in.ball = predicted;
    in.highBall = predicted.y > tid::kHighBall;
    const float r = played_ ? played_->TimeLeft() : 0.0f;
    // A negative, endless or huge time left becomes 0 frames, which also keeps the conversion to
    // int in range.
    in.framesLeft = r > 0.0f && r < 1.0e6f ? int(r) : 0;
    float moved = 0.0f, direction = 0.0f;
    const Sequence* clip = played_ ? played_->GetSequence() : nullptr;
    // Only a plain clip is asked how far it still moves; for other kinds the end point starts from
    // his present position.
    if (clip && played_->Kind() == KIND_CLIP)
        clip->GetMoveBetween(played_->Time(), played_->Time() + float(in.framesLeft),
                             played_->Time(), false, &moved, &direction);
    Vector3 end = tid::along(position_, moved, GEOM_wrapTurns(facing_ + direction));
    // Onto the line through the ball along its way out of the trap.
    const Vector3 ahead = tid::along(predicted, 10.0f, ballDirection_);
    const float cross = 0.1f * ((predicted.x - end.x) * (ahead.z - predicted.z) -
                                (predicted.z - end.z) * (ahead.x - predicted.x));
    end = tid::along(end, cross, GEOM_wrapTurns(ballDirection_ - 0.25f));
    in.endPoint = end;
    in.ballDirection = ballDirection_;
    in.endSpeed = tid::followOnSpeed(trap_);
    in.stopAfter = stopAfter_;
    const float groundSpeed =
        MATH_sqrt(ball.velocity.x * ball.velocity.x + ball.velocity.z * ball.velocity.z);
    in.fastPassedBall = groundSpeed > 25.0f && (ball.flags & tid::kPassedBallFlags) != 0;
    in.ballMaxHeight = AI::BALL_getMaxHeight();
    in.failRate = AI::PLAYER_getClassSetting("TRAP_FAIL_RATE", controlClass_);
    in.trapDistance = AI::PLAYER_getClassSetting("TRAP_DIST", controlClass_);
    // Random numbers are drawn only when the failure test will read them, so other traps leave the
    // generator's sequence untouched.
    if (in.ballMaxHeight > tid::kMisControlHeight && !in.fastPassedBall) {
        in.failRoll = float(GAMERAND_next() & 0xFFFF) / 65535.0f;
        in.deviationRoll = float(GAMERAND_next() & 0xFFFF) / 65535.0f;
    } else {
        in.failRoll = 1.0f;
    }
    const TrapPlan plan = PlanTrapTouch(in);
    failed_ = plan.failed;
    ballDirection_ = plan.ballDirection;
    extraTicks_ = plan.extraTicks;
    ballTarget_ = plan.target;
    ballTicks_ = plan.ticks;
    const bool lift =
        trap_ && trap_->Column() == tid::kLiftColumn && (trap_->Flags() & tid::kLiftFlag);
    // A controlled touch on the ground that does not stop him: a player who wants to take the
    // ball along places it himself, from where the ball is.
    TouchPlacement place = {};
    if (!lift && !redirect_ && !failed_ && !stopAfter_ && player_ &&
        tid::g_hooks.placeTouch(player_, ballDirection_, predicted, in.endSpeed, &place)) {
        ballDirection_ = GEOM_wrapTurns(place.direction);
        ballTarget_ = tid::along(ball.position, place.distance, ballDirection_);
        ballTarget_.y = 0.0f;
        // Rounds to the nearest tick but never below 1: 12.6 gives 13 and 0.4 gives 1.
        ballTicks_ = place.ticks >= 1.0f ? int(place.ticks + 0.5f) : 1;
    }
    // A lift overrides the planned target: the ball goes as far from the player as it is now, in
    // the leaving direction, to height 96 in 10 ticks.
    if (lift) {
        const float reach = MATH_sqrt((predicted.x - position_.x) * (predicted.x - position_.x) +
                                      (predicted.z - position_.z) * (predicted.z - position_.z));
        ballTarget_ = tid::along(position_, reach, ballDirection_);
        ballTarget_.y = 96.0f;
        ballTicks_ = 10;
    }
    return v;
}

// A controlled first touch keeps the ball: one whose roll would run out of play (a defender running
// back at his own line, a winger at the touchline) is cushioned short instead. It is not stopped
// dead: the trapper, still in his trap, waits for a ball that rolls on to him.
void TrapInstance::KeepRollInPlay(float v) {
    // The test takes only a time, so the roll it judges must already be launched. With 15 ticks it
    // looks 135 ahead.
    if (AI::BALLPATH_touchKeepsInPlay(ballTicks_ + tid::kCollectTicks)) return;
    const Vector3 ball = AI::BALL_get().position;
    ballTarget_ = tid::along(ball, tid::kCushionDistance, ballDirection_);
    ballTarget_.y = 0.0f;
    AI::BALL_rollToPoint(player_, v, ballTarget_, ballTicks_, tid::kTrapTouchKind);
    if (!player_ || AI::BALLPATH_touchKeepsInPlay(ballTicks_ + tid::kCollectTicks)) return;
    // Even cushioned it rolls on out: he stands a stride off the line facing it (a keeper turned
    // to his goal to take a back-pass played across it), and the ball ran away from him over the
    // line, into his own net. The touch draws it back to his feet instead, on the pitch side.
    ballTarget_ = Vector3{player_->body.position.x, 0.0f, player_->body.position.z};
    // Keeps the stored direction in step with the replaced target; the ticks stay as planned.
    ballDirection_ = MATH_atan2(ballTarget_.x - ball.x, ballTarget_.z - ball.z);
    AI::BALL_rollToPoint(player_, v, ballTarget_, ballTicks_, tid::kTrapTouchKind);
}

// PlanTrap comes first because it reads the countdown that the next line overwrites. The done flag
// is set before any hook or callback runs.
void TrapInstance::PlayBall() {
    const float v = PlanTrap();
    countdown_ = tid::kNoContact;
    ballPlayedDone_ = true;
    tid::g_hooks.noticeTurn(0);
    tid::g_hooks.postPreKickEvents(player_);
    AI::BallState& ball = AI::BALL_get();
    if (player_ && (ball.flags & 0x2u)) AI::BALL_setOwner(player_, false);
    if (trap_ && trap_->Column() == tid::kLiftColumn && (trap_->Flags() & tid::kLiftFlag)) {
        AI::KickToTarget kick = {};
        kick.player = player_;
        kick.target = ballTarget_;
        kick.ticks = ballTicks_;
        kick.touchKind = tid::kTrapTouchKind;
        AI::BALL_kickToTarget(kick);
    } else {
        if (AI::BALL_rollToPoint(player_, v, ballTarget_, ballTicks_, tid::kTrapTouchKind) ==
            AI::KICK_LAUNCHED) {
            // A failed touch is left to run out of play; only a controlled one is shortened.
            if (!failed_) KeepRollInPlay(v);
            AI::BALL_stampTrapRollAway(player_);
        }
    }
    AI::BALL_setTouchKind(tid::kTrapTouchKind);
    if (ballPlayed_) ballPlayed_(this, player_);
    AI::MatchEventRecord e = {};
    // Numbers players across both sides, 11 to a side: side 1, index 4 gives 15.
    e.words[0] = player_ ? player_->side * 11 + player_->index : -1;
    const AI::MatchPlayer* previous = ball.previousOwner;
    e.words[2] =
        previous && player_ && previous != player_ && previous->side == player_->side ? 2 : 0;
    const float speed =
        MATH_sqrt(ball.velocity.x * ball.velocity.x + ball.velocity.z * ball.velocity.z);
    // The speed is stored twice, cut to a whole number here (7.8 gives 7) and as raw float bits in
    // the next word.
    e.words[3] = int32_t(speed);
    float exact = speed;
    std::memcpy(&e.words[4], &exact, 4);
    e.words[5] = player_ ? player_->side : -1;
    std::memcpy(&e.words[6], &ball.position, sizeof(float) * 3);
    MatchEventBus::Fire(ball.position.y > 64.0f ? tid::kTrapEventHigh : tid::kTrapEventLow, &e);
    tid::g_hooks.noticeTouch(ballTicks_, ballTarget_);
    // A mis-controlled ball books no next contact. Both hooks come after the launch because
    // KeepRollInPlay may have replaced the target.
    if (!failed_) tid::g_hooks.setNextContact(player_, ballTicks_, ballTarget_);
}

} // namespace Animation
