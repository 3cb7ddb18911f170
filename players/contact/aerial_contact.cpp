/*
 * Plans and starts a player's contact with a ball in the air. A ladder decides which kinds of
 * contact to try and in what order. Each try turns its flags into an animation sequence, samples
 * the predicted ball path, finds the tick and point where the ball meets that sequence's contact
 * tag, and checks that the player can get there. Only a plan that passes reaches the final step,
 * which puts the player into ball control and fills his block and the next-contact record. The
 * ladder stops at the first try that succeeds, because by then the approach is already under way.
 */
#include "players/contact/aerial_contact.h"

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/pose/animation_manager.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/ball/ball_control.h"
#include "players/ball/ball_control_block.h"
#include "players/ball/contact_start.h"
#include "players/ball/next_contact.h"
#include "players/contact/contact_choice.h"
#include "players/contact/contact_requests.h"
#include "players/contact_animations.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/trap/trap_state.h"

namespace aerial_contact_detail {

// In ticks until contact. A power kick further off than this begins kEarlyStart ticks sooner and
// sets stopAfter.
constexpr int kLongPowerKick = 70;
constexpr int kEarlyStart = 5;

float ground(const Vector3& a, const Vector3& b) {
    return MATH_sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

float absf(float v) {
    return v < 0.0f ? -v : v;
}

// The live tries.
constexpr float kTargetNear = 1920.0f;
// Distance per tick from ball to pass target; below it the soft pass flags are used.
constexpr float kSlowVolleyPass = 18.0f;
constexpr float kGroundBall = 8.0f;
// A fraction of a full turn, so 0.375 is 135 degrees either side of the player's facing.
constexpr float kBikeBehind = 0.375f;
constexpr int kReceiverClose = 4;
// One sample per tick with step 0 as the present, so a contact can be planned at most 299 ticks
// ahead.
constexpr int kPathSteps = 300;
constexpr int kApproachKind = 6;
constexpr float kAnticipationBlend = 6.0f;
// Request flags of the request's own choice in the air: a soft or a driven pass, an aimed kick.
constexpr uint32_t kSoftPassFlags = 0x502;
constexpr uint32_t kPassFlags = 0x2;
constexpr uint32_t kAimedFlags = 0x4;

// The opponent contesting the ball with him: the trap's aerial challenge, else ball control's.
AI::MatchPlayer* contestOpponentOf(AI::MatchPlayer* p) {
    // The trap's opponent wins when both blocks name one. The result may be null, which callers
    // read as an uncontested ball.
    const AI::TrapBlock* t = AI::TRAP_block(p);
    if (t && t->contestOpponent) return t->contestOpponent;
    return AI::BALLCONTROL_block(p)->contestOpponent;
}

int footOf(const AI::MatchPlayer* p) {
    const TeamSheetPlayer* sheet = AI::PLAYER_getSheetEntry(p);
    // 1 selects the left foot; a player without a sheet entry counts as right-footed.
    return sheet && sheet->leftFooted ? 1 : 0;
}

const Animation::Sequence* single(const char* name) {
    const Animation::ContactRecord* r = AI::CONTACT_single(name);
    return r ? r->sequence : nullptr;
}

// The sequence (a clip or a contact group) one try plays; null when the flags name none. A power
// kick's plain, overhead and request-kind tries would play the stand's anticipation variants,
// which the bank does not hold: they find nothing.
const Animation::Sequence* sequenceFor(AI::MatchPlayer* p, const AI::BallControlBlock& b,
                                       uint32_t flags, float relative, AI::MatchPlayer* opponent) {
    // Tested before the request kind, so a contested try plays a two-player sequence whatever was
    // requested. The mask keeps the class within 0 to 3 for the table index, and a missing
    // opponent falls back to class 0.
    if (flags & AI::AERIAL_CONTESTED) {
        const int cls = opponent ? AI::PLAYER_getRelativeClass(p, opponent) & 3 : 0;
        return AI::CONTACT_table().twoPlayerHeader[cls].sequence;
    }
    const AI::PendingKickRequest& r = b.request;
    const bool own = (flags & AI::AERIAL_OWN_CHOICE) != 0;
    const float speed = p->body.speed;
    switch (r.requestKind) {
    case AI::KICKREQ_POWER: {
        if (own) {
            Animation::ContactAttempt a = {};
            return AI::CONTACT_choose(p, &a) ? a.record.sequence : nullptr;
        }
        if (!(flags & AI::AERIAL_CONTESTED_OVERHEAD)) return nullptr;
        // A kick 0.2 turns off his facing takes the first clip; at 0.4 or -0.4 it is past the
        // limit, and his preferred foot picks between the other two.
        if (absf(relative) <= kBikeBehind) return single("0SP_BIKE_SHOT_CP");
        return single(footOf(p) ? "0SP_BIKE_180_LFOOT_CP" : "0SP_BIKE_180_RFOOT_CP");
    }
    case AI::KICKREQ_PASS: {
        if (!own) return single("0SP_VOLLEY_PASS_CP");
        // An arrival time of zero or less counts as one tick, which keeps the division valid. A
        // target 360 units away gives 15 per tick over 24 ticks, a soft pass, but 20 per tick over
        // 18 ticks, a driven one.
        const float ticks = r.arrivalTicks > 0 ? float(r.arrivalTicks) : 1.0f;
        const float launch = AI::GEOM_groundDistance(AI::BALL_get().position, r.target) / ticks;
        return AI::CONTACT_lookupRequest(launch < kSlowVolleyPass ? kSoftPassFlags : kPassFlags,
                                         speed, relative, footOf(p));
    }
    case AI::KICKREQ_AIMED:
        if (!own) return single("0SP_CLEARING_VOLLEY_CP");
        return AI::CONTACT_lookupRequest(kAimedFlags, speed, relative, footOf(p));
    default:
        return nullptr;
    }
}

// The tick of his own planned touch, else of the ball's arrival at his trap (0 none).
int plannedTickOf(AI::MatchPlayer* p) {
    int tick = 0;
    if (AI::PLAYER_getPlannedContactOf(p, &tick, nullptr)) return tick;
    const AI::TrapBlock* t = AI::TRAP_block(p);
    // The trap's arrival tick counts only in state 28; otherwise 0 tells the caller that nothing
    // is planned.
    return p->state == 28 && t ? t->arrivalTick : 0;
}

// The approach begins: he takes charge in ball control (keeping the block), runs to the contact
// point when the ball is further off than the animation, and plays the contact at its tick.
void startApproach(AI::MatchPlayer* p, const AI::AerialPlan& plan, uint32_t flags,
                   const Animation::Sequence* played, const Animation::Sequence* group,
                   AI::MatchPlayer* opponent) {
    // Ball control is entered first, then the substate and block fields are set, and
    // BALLCONTROL_tick comes last so that it sees the finished block.
    AI::PLAYER_enterBallControl(p);
    p->subState = AI::BCS_APPROACH;
    Animation::PlayerController* c = AI::PLAYER_animController(p);
    if (opponent) {
        // The pair's own positioning gives way to the approach.
        if (opponent->state == 27) opponent->subState = AI::BCS_NONE;
        if (c) c->SetMoveOverTime(0.0f, 0.0f, 0.0f, false);
        if (Animation::PlayerController* oc = AI::PLAYER_animController(opponent))
            oc->SetMoveOverTime(0.0f, 0.0f, 0.0f, false);
    } else if (plan.anticipationRun && c) {
        // The anticipation run goes to the contact point at the pace that gets him there with
        // the ball: its clip is played at that speed.
        Animation::SequenceBank* bank = Animation::MainBank();
        const Animation::Sequence* run =
            bank ? bank->FindByName("INTERCEPT_ANTICIPATION_05") : nullptr;
        const Vector3& at = p->body.position;
        // The divisor is above zero because the plan asks for this run only when the contact lies
        // later than the animation's contact frame. Covering 240 units in 40 ticks is a pace of 6;
        // a clip whose own speed is 4 is then played at rate 1.5.
        const float pace = AI::GEOM_groundDistance(at, plan.contactPoint) / float(plan.contactTick);
        const Animation::FollowOnRecord* info = run ? run->GetMotionInfo() : nullptr;
        const float own = info ? info->Speed() : 0.0f;
        // The type code guards the cast to a clip, and the speed test guards the division. If
        // either fails no run clip is played, but the target position below is still set.
        if (run && run->TypeCode() == 1 && own > 0.0f && pace > 0.0f)
            c->PlayClip(static_cast<const Animation::ClipSequence*>(run),
                        AI::GEOM_headingTo(at, plan.contactPoint), pace / own, 0.0f,
                        kAnticipationBlend, false);
        c->SetTargetPosition(plan.contactPoint, 0);
    }
    const int now = AI::MATCH_state().tick;
    AI::BallControlBlock* b = AI::BALLCONTROL_block(p);
    // This is an absolute tick and may be the current one or already past, since the plan accepts
    // a contact slightly sooner than the animation's frame.
    b->nextEventTick = plan.startTick;
    // The plan holds the contact as an offset from now, unlike its start tick, so the current tick
    // is added here.
    AI::BALL_setNextContact(AI::NextContactRecord{p, now + plan.contactTick, plan.ball});
    b->stopAfter = plan.stopAfter;
    b->approachKind = kApproachKind;
    b->approachFlags = flags;
    b->approachSequence = played;
    b->approachGroup = group;
    // Both request entry points refuse to start while this is set, so one request doesn't launch a
    // second approach over the first.
    b->contactStarted = 1;
    b->ballSerial = AI::BALL_get().flightSerial;
    AI::BALLCONTROL_tick(p);
}

} // namespace aerial_contact_detail

namespace AI {

namespace acd = aerial_contact_detail;

// Walks the path until the ball is within tagDistance on the ground plane, or stops getting
// closer. It therefore also succeeds at the nearest approach of a ball that never comes within the
// distance, and the caller must judge whether that is reachable. On failure the outputs are left
// untouched.
bool BALL_findContactTickIn(const Vector3* path, int count, const Vector3& player,
                            float tagDistance, Vector3* out, int* tick, int steps) {
    if (!path || count <= 0) return false;
    float previous = acd::ground(path[0], player);
    if (previous <= tagDistance) {
        *out = path[0];
        *tick = 0;
        return true;
    }
    for (int k = 1; k < count; ++k) {
        if (k > steps) return false;
        const float d = acd::ground(path[k], player);
        // With a tag distance of 2, distances 9, 3, 0.5 stop at step 2 but return step 1, since 3
        // misses by 1 and 0.5 misses by 1.5. Distances 5, 4, 6 stop because the ball is leaving,
        // and also return step 1. A tie keeps the later step.
        if (d <= tagDistance || d >= previous) {
            // The step before is taken when it lies closer to the tag's distance.
            const int best =
                acd::absf(previous - tagDistance) < acd::absf(d - tagDistance) ? k - 1 : k;
            *out = path[best];
            *tick = best;
            return true;
        }
        previous = d;
    }
    return false;
}

bool BALL_findContactTick(const Vector3& player, float tagDistance, Vector3* out, int* tick,
                          int steps) {
    constexpr int kMaxScan = 480;
    Vector3 path[kMaxScan];
    // Two extra samples cover step 0 and the step at which the search gives up; the cap keeps the
    // count within the local array.
    const int count = steps + 2 < kMaxScan ? steps + 2 : kMaxScan;
    for (int k = 0; k < count; ++k)
        BALL_getPredictedPos(k, true, &path[k]);
    return BALL_findContactTickIn(path, count, player, tagDistance, out, tick, steps);
}

// Fills the plan only after every check has passed, so a false return leaves it as the caller set
// it.
bool CONTACT_planAerial(const AerialInput& in, AerialPlan* out) {
    if (!in.path || in.pathCount <= 0) return false;
    int n = -1;
    Vector3 ball = {};
    if (in.searchByDistance) {
        if (!BALL_findContactTickIn(in.path, in.pathCount, in.player, in.tagDistance, &ball, &n,
                                    in.searchSteps))
            return false;
    } else {
        // The first step at which the ball, off the ground, has come down to the tag's height.
        for (int k = 1; k < in.pathCount; ++k) {
            const Vector3& p = in.path[k];
            // Needs a falling ball, so one rising through the tag's height is passed over. With a
            // tag height of 100, heights 130, 105, 80 trigger at 80 but choose 105, which is
            // closer.
            if (p.y > 0.0f && p.y <= in.tagHeight && p.y < in.path[k - 1].y) {
                const bool before =
                    acd::absf(in.path[k - 1].y - in.tagHeight) < acd::absf(p.y - in.tagHeight);
                n = before ? k - 1 : k;
                ball = in.path[n];
                break;
            }
        }
        if (n < 0) return false;
    }
    // Allows the contact up to two ticks before the animation could reach its frame: for frame 20,
    // step 18 passes and step 17 fails.
    if (n < in.frame - 2) return false;
    // Back from the ball along the way it came from by the tag's distance.
    const Vector3& now = in.path[0];
    // Headings are measured from the z axis, hence x before z. With the ball now at z 100, a
    // contact at the origin, tag direction 0 and tag distance 10, the player's point is z 10.
    const float back = MATH_atan2(now.x - ball.x, now.z - ball.z);
    const float heading = GEOM_wrapTurns(back + in.tagDirection);
    const Vector3 c = {ball.x + in.tagDistance * MATH_sin(heading), 0.0f,
                       ball.z + in.tagDistance * MATH_cos(heading)};
    if (in.contested && !CONTACT_contestedAttemptOk(ball.y, in.opponentClass, in.flags))
        return false;
    // The run is measured to the player's own contact point, not to the ball.
    const float d = acd::ground(c, in.player);
    if (!CONTACT_canRunToContact(d, n, in.frame, in.contested)) return false;
    out->contactTick = n;
    out->contactPoint = c;
    out->ball = ball;
    // Puts the animation's contact frame on the contact tick: at tick 1000, with contact in 50
    // ticks and frame 20, it starts at 1030.
    out->startTick = in.tick + n - in.frame;
    out->stopAfter = false;
    if (in.powerKick && n > acd::kLongPowerKick) {
        out->stopAfter = true;
        out->startTick -= acd::kEarlyStart;
    }
    out->anticipationRun = !in.contested && n > in.frame;
    return true;
}

// Tries run through the trier callback, and short-circuit evaluation ends the ladder at the first
// success. The order of attempts is thus the order of preference.
bool CONTACT_aerialLadder(const AerialSituation& s, const AerialTrier& t) {
    auto attempt = [&](uint32_t flags) { return t.tryAerial(t.context, flags); };
    if (s.requestKind == CONTACT_REQUEST_POWER) {
        if (!s.targetNear) return false;
        if (s.contested) {
            if (s.bicycle && attempt(AERIAL_CONTESTED_OVERHEAD)) return true;
            return attempt(AERIAL_CONTESTED) || attempt(AERIAL_OVERHEAD) || attempt(AERIAL_PLAIN);
        }
        // The goal area outranks the bicycle chance, which outranks a close receiver or the random
        // draw. Remainders 60 to 99 pass that draw, roughly two times in five.
        if (s.inOpponentsPenaltyArea) {
            uint32_t flags = AERIAL_REQUEST_KIND;
            if (s.inOpponentsGoalArea)
                flags = AERIAL_OVERHEAD;
            else if (s.bicycle)
                flags = AERIAL_CONTESTED_OVERHEAD;
            else if (s.receiverContactClose || s.kickRandom % 100 > 59)
                flags = AERIAL_OVERHEAD;
            if (attempt(flags) || attempt(AERIAL_PLAIN)) return true;
        } else if (attempt(AERIAL_REQUEST_KIND)) {
            return true;
        }
        // Last resort for an uncontested power kick; the contested branch returns before reaching
        // it.
        return attempt(AERIAL_OWN_CHOICE);
    }
    if (s.contested && attempt(AERIAL_CONTESTED)) return true;
    return attempt(AERIAL_PLAIN);
}

// Only the middle band changes: 0.1 and 0.45 come back as they are, while 0.3 becomes -0.3889 and
// -0.3 becomes 0.3889.
float CONTACT_contestFacingCorrection(float r) {
    const float a = acd::absf(r);
    if (a < 0.1944f) return r;
    if (a < 0.3889f) return r < 0.0f ? 0.3889f : -0.3889f;
    return r;
}

// Every check comes before startApproach, so a failed try hasn't begun an approach and the ladder
// can go on to the next flags.
bool CONTACT_tryAerial(MatchPlayer* player, uint32_t flags) {
    if (!player || (player->state != 27 && player->state != 28)) return false;
    const BallControlBlock& b = *BALLCONTROL_block(player);
    MatchPlayer* opponent = acd::contestOpponentOf(player);
    const float relative = GEOM_wrapTurns(b.request.kickDirection - player->body.facing);
    const Animation::Sequence* seq = acd::sequenceFor(player, b, flags, relative, opponent);
    if (!seq) return false;
    Animation::ContactRecord record = {};
    Animation::BuildContactRecord(seq, &record, nullptr);
    const Animation::SequenceTag* tag = record.contactTag;
    if (!tag) return false;
    const bool group = record.kind == Animation::CONTACT_VARIANT_GROUP;
    // For a group, timing and tag come from the group's record while the default variant is what
    // gets played; both are handed on to the approach.
    const Animation::Sequence* played = group ? Animation::DefaultContactVariant(seq) : seq;
    if (!played) return false;
    const int now = MATCH_state().tick;
    const int planned = acd::plannedTickOf(player);
    const int ahead = planned > now ? planned - now : 0;
    const BallState& ball = BALL_get();
    // Uses the higher of the ball's present height and its reported maximum, so a ball that is low
    // now but has a higher maximum isn't treated as a ground ball.
    const float height =
        ball.position.y > BALL_getMaxHeight() ? ball.position.y : BALL_getMaxHeight();
    Vector3 path[acd::kPathSteps];
    for (int k = 0; k < acd::kPathSteps; ++k)
        BALL_getPredictedPos(k, true, &path[k]);
    AerialInput in = {};
    in.path = path;
    in.pathCount = acd::kPathSteps;
    in.player = player->body.position;
    in.frame = tag->Frame();
    in.tagDistance = Animation::ContactTagDistance(tag);
    in.tagHeight = Animation::ContactTagHeight(tag);
    in.tagDirection = Animation::ContactTagDirection(tag);
    // Groups and low balls are matched by ground distance; other balls by falling to the tag's
    // height.
    in.searchByDistance = group || height < acd::kGroundBall;
    // Limits only the distance search. Frame 20 with a touch planned 15 ticks ahead gives 20 + 30
    // + 5 = 55 steps.
    in.searchSteps = in.frame + 2 * ahead + 5;
    // Follows from having an opponent, not from the flags, so even a plain try beside an opponent
    // must pass the contested checks and gets no anticipation run.
    in.contested = opponent != nullptr;
    in.opponentClass = opponent ? PLAYER_getRelativeClass(player, opponent) : 0;
    in.flags = flags;
    in.powerKick = b.request.requestKind == KICKREQ_POWER;
    in.tick = now;
    AerialPlan plan = {};
    if (!CONTACT_planAerial(in, &plan)) return false;
    // A contact group must meet the ball within its heights.
    if (group && (plan.ball.y < record.minBallHeight || plan.ball.y > record.maxBallHeight))
        return false;
    acd::startApproach(player, plan, flags, played, group ? seq : nullptr, opponent);
    return true;
}

bool CONTACT_tryAerialForRequest(MatchPlayer* player) {
    if (!player || (player->state != 27 && player->state != 28)) return false;
    const BallControlBlock& b = *BALLCONTROL_block(player);
    return b.kickRequested && !b.contactStarted && CONTACT_tryAerial(player, AERIAL_OWN_CHOICE);
}

bool CONTACT_tryAerialLadder(MatchPlayer* player) {
    if (!player || (player->state != 27 && player->state != 28)) return false;
    const BallControlBlock& b = *BALLCONTROL_block(player);
    if (!b.kickRequested || b.contactStarted) return false;
    MatchPlayer* opponent = acd::contestOpponentOf(player);
    // Gives way when the opponent has already begun his own contact or trap, or has turned in the
    // contest.
    if (opponent && (opponent->state == 27 || opponent->state == 28)) {
        const TrapBlock* ot = TRAP_block(opponent);
        if (BALLCONTROL_block(opponent)->contactStarted ||
            (ot && (ot->trapContactStarted || ot->contestTurned)))
            return false;
    }
    const BallState& ball = BALL_get();
    const Vector3& at = player->body.position;
    const BallWorldHooks& hooks = BALL_hooks();
    // Without the hook the end is -1 and both area flags stay false, which sends an uncontested
    // power kick to the request-kind try.
    const int attackEnd = hooks.attackEnd ? hooks.attackEnd(player->side) : -1;
    AerialSituation s = {};
    s.requestKind = b.request.requestKind;
    s.targetNear = GEOM_groundDistance(b.request.target, ball.position) <= acd::kTargetNear;
    s.contested = opponent != nullptr;
    s.inOpponentsPenaltyArea = attackEnd >= 0 && FIELD_isInPenaltyAreaOf(attackEnd, at);
    s.inOpponentsGoalArea = attackEnd >= 0 && FIELD_isInGoalAreaOf(attackEnd, at);
    // Keeping the low 16 bits makes the value non-negative for the ladder's remainder. The same
    // draw also feeds the overhead chance, so the two outcomes aren't independent.
    s.kickRandom = uint16_t(ball.flightRandom);
    s.bicycle = CONTACT_overheadChance(s.inOpponentsPenaltyArea, s.kickRandom, true,
                                       PLAYER_getAttributeClass(player, ATTR_BALANCE), s.contested,
                                       opponent ? PLAYER_getRelativeClass(player, opponent) : 0);
    int theirs = 0;
    MatchPlayer* receiver = TEAM_getBallReceiver(1 - player->side);
    // Compares the other side's receiver with this player's planned touch: ticks 105 and 102 are
    // close, 106 and 102 are not. A planned tick of 0 means none, and the flag stays false.
    if (receiver && PLAYER_getPlannedContactOf(receiver, &theirs, nullptr) &&
        b.plannedContactTick) {
        const int gap = theirs - b.plannedContactTick;
        s.receiverContactClose = (gap < 0 ? -gap : gap) < acd::kReceiverClose;
    }
    // The lambda captures nothing; the player reaches it through the trier's context pointer.
    const AerialTrier t = {[](void* c, uint32_t flags) {
                               return CONTACT_tryAerial(static_cast<MatchPlayer*>(c), flags);
                           },
                           player};
    return CONTACT_aerialLadder(s, t);
}

} // namespace AI
