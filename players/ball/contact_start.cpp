#include "players/ball/contact_start.h"
#include "players/contact/contact_choice.h"

#include "anim/bank/contact_groups.h"
#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/control/player_controller.h"
#include "anim/instances/clip_instance.h"
#include "anim/instances/contact_group_instances.h"
#include "match/ball_path.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "platform/maths.h"
#include "players/ball/ball_control.h"
#include "players/ball/ball_control_block.h"
#include "players/ball/kick_request.h"
#include "players/ball/next_contact.h"
#include "players/player_bodies.h"

namespace contact_start_detail {

using AI::MatchPlayer;

// Reach limits of the contact animations (turns, units per tick, units).
constexpr float kStandingTurn = 0.25f;
constexpr float kMovingTurn = 0.3056f; // 110 degrees
constexpr float kSpeedMismatch = 3.1f;
constexpr float kMaxStep = 10.0f;
constexpr float kSlowTravelTurn = 0.1944f; // 70 degrees
constexpr float kFastTravelTurn = 0.0972f; // 35 degrees
constexpr float kMaxSlowDown = -4.0f;
constexpr float kCloseReach = 80.0f;
// A contact given up when the ball passes this far above the animation's reach.
constexpr float kGiveUpAbove = 8.0f;

float travelOf(const MatchPlayer* p) {
    const Vector3& v = p->body.velocity;
    return v.x != 0.0f || v.z != 0.0f ? MATH_atan2(v.x, v.z) : p->body.facing;
}

struct ContactTag {
    int frame = 0;
    float distance = 0.0f;
    float offset = 0.0f;
};

ContactTag tagOf(const Animation::SequenceTag* tag) {
    ContactTag t;
    if (!tag) return t;
    t.frame = tag->Frame();
    t.distance = Animation::ContactTagDistance(tag);
    t.offset = Animation::ContactTagDirection(tag);
    return t;
}

// The root point at the touch: the ball moved back by the tag's distance along ref + offset.
Vector3 rootAtTouch(const Vector3& ball, float ref, const ContactTag& t) {
    return Vector3{ball.x - t.distance * MATH_sin(ref + t.offset), 0.0f,
                   ball.z - t.distance * MATH_cos(ref + t.offset)};
}

} // namespace contact_start_detail

namespace AI {

namespace csd = contact_start_detail;

float CONTACT_referenceHeading(const MatchPlayer* player, const Animation::ContactAttempt& a) {
    if (a.record.standing) return PLAYER_getAngleToBall(player);
    return GEOM_wrapTurns(csd::travelOf(player) - a.record.motionHeading);
}

// The choice among the bank's volleys and headers for the pending request of ball control.
bool CONTACT_choose(MatchPlayer* player, Animation::ContactAttempt* attempt) {
    const PendingKickRequest& r = BALLCONTROL_block(player)->request;
    const ContactRequest request{r.requestKind, r.kickDirection, r.target, r.arrivalTicks,
                                 BALLCONTROL_block(player)->touchCount};
    return CONTACT_choose(player, request, attempt);
}

void CONTACT_moveRootToTouch(MatchPlayer* player, const Animation::ContactRecord& record, float ref,
                             const Vector3& root, int frames) {
    Animation::PlayerController* c = PLAYER_animController(player);
    if (!c || frames <= 0) return;
    // The animation carries the root along its own travel; the move adds only what is missing
    // to reach the touch point. Added on top, a running animation overshoots the touch by its
    // own travel and the player's legs meet the ball ticks before his foot is due to.
    const float travel = record.standing ? 0.0f : record.motionSpeed * float(frames);
    const float heading = GEOM_wrapTurns(ref + record.motionHeading);
    c->SetMoveOverTime(root.x - player->body.position.x - travel * MATH_sin(heading),
                       root.z - player->body.position.z - travel * MATH_cos(heading), float(frames),
                       false);
}

bool CONTACT_start(MatchPlayer* player, Animation::ContactAttempt* a) {
    BallControlBlock* b = BALLCONTROL_block(player);
    const Animation::ContactRecord& r = a->record;
    if (!r.sequence) return false;
    const int now = MATCH_state().tick;
    const float ref = CONTACT_referenceHeading(player, *a);
    csd::ContactTag t = csd::tagOf(r.contactTag);
    if (!a->ignoreHeight && PLAYER_yieldToEarlierContact(player, now + t.frame)) return false;

    Vector3 ball;
    BALL_getPredictedPos(t.frame, true, &ball);

    // The instance and the sequence it plays.
    Animation::SequenceInstanceRef instance;
    const Animation::Sequence* played = nullptr;
    bool giveUp = false;
    if (r.kind == Animation::CONTACT_VARIANT_GROUP) {
        instance = Animation::MakeInstance<Animation::Kind11Instance>(
            r.sequence, ball.y, a->relativeDirection, 1.0f, 0.0f, false);
        if (instance) played = static_cast<Animation::Kind11Instance*>(instance.Get())->Member();
        giveUp = ball.y > r.maxBallHeight + csd::kGiveUpAbove;
    } else {
        Animation::PlayerController* pc = PLAYER_animController(player);
        played = r.kind == Animation::CONTACT_PLAIN_GROUP
                     ? CONTACT_pickGroupChild(r.sequence, a->relativeDirection,
                                              pc ? pc->GetPhase() : 0.0f, false)
                     : r.sequence;
        if (played && played->TypeCode() == 1)
            instance = Animation::MakeInstance<Animation::ClipInstance>(
                static_cast<const Animation::ClipSequence*>(played), 1.0f, 0.0f, false);
    }
    if (!instance || !played) return false;
    const Animation::SequenceTag* playedTag = nullptr;
    if (played->GetContactFrameTag(&playedTag)) {
        t = csd::tagOf(playedTag);
        BALL_getPredictedPos(t.frame, true, &ball);
    }

    Animation::PlayerController* c = PLAYER_animController(player);
    CONTACT_moveRootToTouch(player, r, ref, csd::rootAtTouch(ball, ref, t), t.frame);

    b->nextEventTick = now + t.frame;
    BALL_setNextContact(NextContactRecord{player, b->nextEventTick, ball});
    if (c) {
        const Animation::MotionEntry* entry = played->GetMotionEntry();
        c->Play(instance, ref, entry ? float(entry->blendTime) : 0.0f, nullptr, 0, 0,
                entry ? entry->blendCurve : 0);
    }
    const Animation::SequenceTag* second = nullptr;
    player->subState =
        played->GetContactFrameTagAt(&second, 1) ? BCS_TOUCH_CHAIN : BCS_WAIT_CONTACT;
    b->contactStarted = 1;
    b->contactPlanned = 1;
    if (b->deadlineTick) b->deadlineTick = b->nextEventTick + 1;
    b->attempt = *a;
    b->attempt.record.sequence = played;
    b->attempt.record.contactTag = playedTag;
    if (KICK_touchKindOf(played) == 1 && b->request.requestKind != KICKREQ_POWER)
        PLAYER_prepareDeflectionKick(player, b);
    if (giveUp) BALLCONTROL_leave(player, true);
    return true;
}

} // namespace AI
