// The header a set-play runner makes at the set play's ball: a standing header when the ball
// comes to him high, else the header ladder of the contact choice; the header starts only when
// the ball is at head height at its contact frame, and he then plays it from ball control.
#include "platform/maths.h"

#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setplay/set_play.h"
#include "players/ball/ball_control.h"
#include "players/ball/ball_control_block.h"
#include "players/ball/contact_start.h"
#include "players/contact/contact_choice.h"
#include "players/contact_animations.h"
#include "players/set_play_states.h"

namespace set_play_header_detail {

using namespace AI;

// The ball 8 ticks ahead within this reach and at least this high: the standing header.
constexpr int kLookAhead = 8;
constexpr float kStandingReach = 240.0f;
constexpr float kStandingHeight = 96.0f;
// No header at a ball above this at the contact frame.
constexpr float kHeadHeight = 160.0f;
// A header's pace (units a tick) for the arrival of its aim, and the reach of a defender's
// headed clearance.
constexpr float kHeaderPace = 13.0f;
constexpr float kClearance = 1200.0f;
constexpr float kGoalAimHeight = 48.0f;

float travelOf(const MatchPlayer* p) {
    const Vector3& v = p->body.velocity;
    return v.x == 0.0f && v.z == 0.0f ? p->body.facing : MATH_atan2(v.x, v.z);
}

struct HeaderTry {
    MatchPlayer* player;
    float direction;
    Animation::ContactAttempt* attempt;
};

bool tryName(void* context, const char* name, const char* alternative, bool widen) {
    auto* h = static_cast<HeaderTry*>(context);
    return CONTACT_tryRecord(h->player, h->direction, CONTACT_single(name), h->attempt,
                             alternative ? CONTACT_single(alternative) : nullptr, widen);
}

// Where the header goes: an attacker heads for the goal he attacks, inside the post nearer the
// far side of him; a defender heads the ball back the way it came.
void aimHeader(const MatchPlayer* p, float back, Vector3* target, int* ticks) {
    const Vector3 from = BALL_get().position;
    const bool attacking = SETPLAY_state().attackingSide == p->side;
    if (attacking) {
        const PitchGeometry& f = FIELD_get();
        const int end = END_attackedBy(MATCH_team(p->side).direction);
        const float x = p->body.position.x > 0.0f ? -0.5f : 0.5f;
        *target = Vector3{x * f.goalHalfWidth, kGoalAimHeight, FIELD_goalLineZ(end)};
    } else {
        *target = Vector3{from.x + MATH_sin(back) * kClearance, 0.0f,
                          from.z + MATH_cos(back) * kClearance};
    }
    const int t = static_cast<int>(GEOM_groundDistance(from, *target) / kHeaderPace);
    *ticks = t < kLookAhead ? kLookAhead : t;
}

} // namespace set_play_header_detail

namespace AI {

namespace sphd = set_play_header_detail;

bool CONTACT_tryHeaderAtSetPlay(MatchPlayer* player) {
    if (!player) return false;
    const BallState& ball = BALL_get();
    const float back = GEOM_wrapTurns(ball.heading + 0.5f);
    Vector3 ahead{};
    BALL_getPredictedPos(sphd::kLookAhead, true, &ahead);
    Animation::ContactAttempt attempt{};
    bool found = false;
    if (GEOM_groundDistance(ahead, player->body.position) <= sphd::kStandingReach &&
        ahead.y >= sphd::kStandingHeight) {
        attempt.ignoreHeight = 1;
        found = CONTACT_tryRecord(player, back, CONTACT_single("0SP_HEADER_SHOT_CP"), &attempt,
                                  nullptr, false);
    } else {
        const float travel = sphd::travelOf(player);
        ContactSituation s{};
        s.requestKind = CONTACT_REQUEST_POWER;
        s.speed = player->body.speed;
        s.facingClass = CONTACT_facingClass(player->body.facing, travel);
        s.relativeDirection = GEOM_wrapTurns(back - travel);
        s.turnTest = CONTACT_turnTest(s.facingClass, s.speed, back, ball.heading, travel);
        sphd::HeaderTry h{player, back, &attempt};
        const ContactTrier trier{sphd::tryName, nullptr, nullptr, nullptr, &h};
        found = CONTACT_tryHeaders(s, trier);
    }
    if (!found) return false;
    const Animation::SequenceTag* tag = attempt.record.contactTag;
    Vector3 atContact{};
    BALL_getPredictedPos(tag ? tag->Frame() : 0, true, &atContact);
    if (atContact.y > sphd::kHeadHeight) return false;

    PLAYER_enterBallControl(player);
    BallControlBlock* b = BALLCONTROL_block(player);
    PendingKickRequest& r = b->request;
    Vector3 target{};
    int ticks = 0;
    sphd::aimHeader(player, back, &target, &ticks);
    r.requestTick = MATCH_state().tick;
    r.target = r.firstTarget = target;
    r.arrivalTicks = r.firstArrivalTicks = ticks;
    r.kickDirection = GEOM_headingTo(ball.position, target);
    r.power = 1.0f;
    r.requestKind = KICKREQ_AIMED;
    b->kickRequested = 1;
    if (CONTACT_start(player, &attempt)) return true;
    BALLCONTROL_leave(player, false);
    return false;
}

} // namespace AI
