/*
 * Picks the animation with which a player meets the ball for a requested pass, aimed kick or power
 * kick. CONTACT_choose gathers one snapshot of player, ball and request, and CONTACT_chooseLadder
 * walks it through an ordered list of tries, ending at the first that fits. The ladder reaches the
 * game only through the trier's callbacks. The live callbacks turn a name or request flags into a
 * contact record, test whether the player can reach the touch point in time, and leave the result
 * in the caller's attempt. Headings are in turns, with zero along +z, and speeds in units per
 * tick.
 */
#include "players/contact/contact_choice.h"

#include <cstring>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/bank/contact_groups.h"
#include "anim/control/player_controller.h"
#include "anim/instances/dribble_instance.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "gamedb/team_sheet.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/shot.h"
#include "platform/maths.h"
#include "players/contact/contact_requests.h"
#include "players/ball/ball_control_block.h"
#include "players/contact_animations.h"
#include "players/player_bodies.h"

namespace contact_choice_detail {

float absf(float v) {
    return v < 0.0f ? -v : v;
}

// Moves a point over the ground along a heading and leaves its height alone. A negative distance
// goes backwards, which is how the reach tests step from the ball back to the player's root.
Vector3 along(const Vector3& p, float distance, float heading) {
    return Vector3{p.x + distance * MATH_sin(heading), p.y, p.z + distance * MATH_cos(heading)};
}

// A zero vector has no heading, so it gives 0 instead of depending on what atan2 does there.
float headingOf(float dx, float dz) {
    return dx == 0.0f && dz == 0.0f ? 0.0f : MATH_atan2(dx, dz);
}

// Limits of the reach test (units per tick and turns).
constexpr float kQuarter = 0.25f;
// Above this pace a player about to use a standing animation counts as still moving, so the turn
// to the contact point is checked too.
constexpr float kFastStanding = 3.0f;
constexpr float kStandingStepFast = 4.0f;
constexpr float kStandingStep = 3.0f;
constexpr float kMaxFacingOff = 0.3056f; // 110 degrees
// Largest difference between the pace needed and the pace built into the animation.
constexpr float kMaxSpeedGap = 3.1f;
constexpr float kMaxSpeed = 10.0f;
constexpr float kSlowTurnLimit = 0.1944f; // 70 degrees
constexpr float kFastTurnLimit = 0.0972f; // 35 degrees
// Below this pace the player gets the wider turn limit and the larger gain in speed.
constexpr float kSlowRun = 3.5f;
// The needed pace may lie at most 4 below the present one; a harder brake fails the test.
constexpr float kMaxSlowDown = -4.0f;
// Close-contact records also need their contact point within this ground distance of the player.
constexpr float kCloseReach = 80.0f;
// A skill move's limits: it may ask more of the player's pace than a kick.
constexpr float kSkillSpeedGap = 4.5f;
constexpr float kSkillMaxSpeed = 9.0f;
constexpr float kSkillSlowGain = 5.5f;
constexpr float kSkillFastGain = 4.5f;

// The velocity a skill move needs to meet the ball: the step to the contact point over the
// contact frame (sx, sz) plus the move's own travel; its length and its turn from the player's
// travel.
void neededVelocity(const Animation::ContactRecord& r, float ref, float travel, float sx, float sz,
                    float* u, float* w) {
    // The move's own heading is relative to the reference, so it is turned into a pitch heading
    // before its travel is added. With travel and reference 0, a step of 2 ahead and a move of 3
    // ahead need a pace of 5 and no turn.
    const float mh = GEOM_wrapTurns(ref + r.motionHeading);
    const float vx = sx + r.motionSpeed * MATH_sin(mh);
    const float vz = sz + r.motionSpeed * MATH_cos(mh);
    *u = MATH_sqrt(vx * vx + vz * vz);
    *w = GEOM_wrapTurns(headingOf(vx, vz) - travel);
}

} // namespace contact_choice_detail

namespace AI {

namespace ccd = contact_choice_detail;

// The bounds are uneven: exactly 2 is already class 1, while exactly 5 and exactly 8 still belong
// to the lower class.
int CONTACT_speedClass(float speed) {
    if (speed < 2.0f) return 0;
    if (speed <= 5.0f) return 1;
    if (speed <= 8.0f) return 2;
    return 3;
}

// Sorts how the body is turned against its travel: 0 facing along it, 1 backwards (over 130
// degrees), 2 and 3 sideways (over 55 degrees) on the negative and positive side. Facing 0.9 with
// travel 0.1 wraps to -0.2 and gives 2.
int CONTACT_facingClass(float facing, float travel) {
    const float d = GEOM_wrapTurns(facing - travel);
    const float a = ccd::absf(d);
    if (a > 0.3611f) return 1;
    if (a > 0.1528f) return d < 0.0f ? 2 : 3;
    return 0;
}

// Tells on which side a ball moving roughly the player's way passes him. Side stays 0 and lean
// stays 2 when the ball heads more than 135 degrees off his travel or is too slow. With travel 0,
// speed 4 and a ball at heading 0.05 and speed 6, side is 2 and lean is 1.
void CONTACT_incomingSide(float ballHeading, float ballSpeed, float travel, float speed, int* side,
                          int* lean) {
    *side = 0;
    *lean = 2;
    // The ball must be at least as fast as the player, and never slower than 5, to count as coming
    // through.
    const float s = speed > 5.0f ? speed : 5.0f;
    const float d = GEOM_wrapTurns(ballHeading - travel);
    if (ccd::absf(d) < 0.375f && ballSpeed >= s) {
        *side = d < 0.0f ? 1 : 2;
        // Lean is set only within 30 degrees of the travel, so a set lean always goes with a set
        // side.
        if (ccd::absf(d) < 1.0f / 12.0f) *lean = d < 0.0f ? 0 : 1;
    }
}

// The heading the animation's own forward direction gets on the pitch. A standing record is turned
// to the ball; a moving one is turned so that its built-in motion falls on the player's travel.
// Travel 0.1 with a motion heading of 0.25 gives -0.15.
float CONTACT_referenceHeading(const Animation::ContactRecord& record, const Vector3& position,
                               float travel, const Vector3& ball) {
    if (record.standing) return ccd::headingOf(ball.x - position.x, ball.z - position.z);
    return GEOM_wrapTurns(travel - record.motionHeading);
}

// Works out where the root must be at the touch, the constant step per tick that gets it there by
// the contact frame, and whether the player's pace and turn allow that step. Example: from the
// origin at speed 6 and travel 0, with frame 5, tag distance 20 straight ahead and the ball at z
// 52, the root must reach z 32. That is 6.4 a tick, a gain of 0.4, which passes for a record whose
// own pace is 6.
bool CONTACT_reachTestAt(const Animation::ContactAttempt& attempt, const ReachInput& in,
                         bool ignoreHeight, ReachResult* out) {
    const Animation::ContactRecord& r = attempt.record;
    const Animation::SequenceTag* tag = r.contactTag;
    const float f = tag ? float(tag->Frame()) : 0.0f;
    const float d = Animation::ContactTagDistance(tag);
    const float o = Animation::ContactTagDirection(tag);
    // Filled before the first test, so a refused attempt still reports the ball's height, with
    // turn and speed change at zero.
    out->ballHeight = in.ball.y;
    out->turn = 0.0f;
    out->speedChange = 0.0f;
    if (!ignoreHeight && (in.ball.y > r.maxBallHeight || in.ball.y < r.minBallHeight)) return false;
    // The player is carried straight on at his present speed for the extra ticks. The ball in the
    // input must be predicted for the same extra ticks plus the contact frame, or the two
    // positions belong to different moments.
    const Vector3 p = ccd::along(in.position, in.speed * float(in.extraTicks), in.travel);
    const float ref = CONTACT_referenceHeading(r, p, in.travel, in.ball);
    // The tag says how far and in which direction the ball lies from the root at the touch, so
    // going back that distance from the ball gives the root's place.
    const Vector3 c = ccd::along(in.ball, -d, GEOM_wrapTurns(ref + o));
    // A contact on frame 0 leaves no time to move, so the step is zero instead of a division by
    // zero.
    const float sx = f > 0.0f ? (c.x - p.x) / f : 0.0f;
    const float sz = f > 0.0f ? (c.z - p.z) / f : 0.0f;
    // A standing record must find the player facing within a quarter turn of the ball. One who
    // still moves faster than 3 may step up to 4 a tick, but only within a quarter turn of his
    // travel; a slower one may step up to 3 in any direction.
    if (r.standing) {
        if (ccd::absf(GEOM_wrapTurns(in.facing - ref)) > ccd::kQuarter) return false;
        const float u = MATH_sqrt(sx * sx + sz * sz);
        if (in.speed > ccd::kFastStanding) {
            const float w = GEOM_wrapTurns(ccd::headingOf(sx, sz) - in.travel);
            if (ccd::absf(w) > ccd::kQuarter || u > ccd::kStandingStepFast) return false;
            out->turn = w;
        } else if (u > ccd::kStandingStep) {
            return false;
        }
        return true;
    }
    float u = 0.0f, w = 0.0f;
    // The step is the whole velocity the root needs to be at the touch point on time: the
    // animation's own travel is part of it, not added on top (a dribbler whose ball lies where
    // the animation meets it would otherwise need twice his pace and never kick on the run).
    u = MATH_sqrt(sx * sx + sz * sz);
    w = GEOM_wrapTurns(ccd::headingOf(sx, sz) - in.travel);
    // Positive when the player must speed up, negative when he must brake.
    const float e = u - in.speed;
    const bool slow = in.speed < ccd::kSlowRun;
    if (ccd::absf(GEOM_wrapTurns(ref - in.facing)) > ccd::kMaxFacingOff) return false;
    if (ccd::absf(u - r.motionSpeed) > ccd::kMaxSpeedGap) return false;
    if (u > ccd::kMaxSpeed) return false;
    if (ccd::absf(w) > (slow ? ccd::kSlowTurnLimit : ccd::kFastTurnLimit)) return false;
    if (e < ccd::kMaxSlowDown) return false;
    if (r.closeContact && GEOM_groundDistance(c, p) > ccd::kCloseReach) return false;
    // The gain allowed is larger for a slow player, and half a unit larger again for a close
    // contact.
    const float limit = r.closeContact ? (slow ? 3.5f : 2.5f) : (slow ? 3.0f : 2.0f);
    if (e > limit) return false;
    out->turn = w;
    out->speedChange = e;
    return true;
}

// Unlike the kick's test, this adds the move's own travel to the step, has no standing case and
// does not look at the facing. Its pace limits are wider, but the turn limits are the same.
bool CONTACT_skillReachTestAt(const Animation::ContactAttempt& attempt, const ReachInput& in,
                              ReachResult* out) {
    const Animation::ContactRecord& r = attempt.record;
    const Animation::SequenceTag* tag = r.contactTag;
    const float f = tag ? float(tag->Frame()) : 0.0f;
    out->ballHeight = in.ball.y;
    out->turn = 0.0f;
    out->speedChange = 0.0f;
    if (!attempt.ignoreHeight && (in.ball.y > r.maxBallHeight || in.ball.y < r.minBallHeight))
        return false;
    const Vector3 p = ccd::along(in.position, in.speed * float(in.extraTicks), in.travel);
    const float ref = CONTACT_referenceHeading(r, p, in.travel, in.ball);
    const Vector3 c = ccd::along(in.ball, -Animation::ContactTagDistance(tag),
                                 GEOM_wrapTurns(ref + Animation::ContactTagDirection(tag)));
    const float sx = f > 0.0f ? (c.x - p.x) / f : 0.0f;
    const float sz = f > 0.0f ? (c.z - p.z) / f : 0.0f;
    float u = 0.0f, w = 0.0f;
    ccd::neededVelocity(r, ref, in.travel, sx, sz, &u, &w);
    const float e = u - in.speed;
    const bool slow = in.speed < ccd::kSlowRun;
    if (ccd::absf(u - r.motionSpeed) > ccd::kSkillSpeedGap) return false;
    if (u > ccd::kSkillMaxSpeed) return false;
    if (ccd::absf(w) > (slow ? ccd::kSlowTurnLimit : ccd::kFastTurnLimit)) return false;
    if (e < ccd::kMaxSlowDown) return false;
    if (e > (slow ? ccd::kSkillSlowGain : ccd::kSkillFastGain)) return false;
    out->turn = w;
    out->speedChange = e;
    return true;
}

namespace {

// A player without ground velocity has no travel heading, so his facing stands in for it.
float travelOf(const MatchPlayer* player) {
    const PlayerBody& b = player->body;
    if (b.velocity.x == 0.0f && b.velocity.z == 0.0f) return b.facing;
    return ccd::headingOf(b.velocity.x, b.velocity.z);
}

// Predicts the ball for the contact frame plus the extra ticks, which keeps it in step with the
// player position the reach test projects.
ReachInput reachInputOf(const MatchPlayer* player, int frame, int extraTicks) {
    ReachInput in = {};
    in.position = player->body.position;
    in.facing = player->body.facing;
    in.travel = travelOf(player);
    in.speed = player->body.speed;
    in.extraTicks = extraTicks;
    BALL_getPredictedPos(frame + extraTicks, true, &in.ball);
    return in;
}

// Ground distance from the ball to the goal mouth of the half it is in.
float goalDistance(const Vector3& ball) {
    // Clamping x to the posts means a ball between them is measured straight to the goal line, and
    // a ball outside them to the nearer post.
    const PitchGeometry& g = FIELD_get();
    const float z = FIELD_goalLineZ(ball.z >= 0.0f ? 1 : 0);
    const float x = ball.x < -g.goalHalfWidth  ? -g.goalHalfWidth
                    : ball.x > g.goalHalfWidth ? g.goalHalfWidth
                                               : ball.x;
    return MATH_sqrt((ball.x - x) * (ball.x - x) + (ball.z - z) * (ball.z - z));
}

// The end a player's side attacks (-1 when nobody says).
int attackEndOf(const MatchPlayer* player) {
    const BallWorldHooks& h = BALL_hooks();
    return h.attackEnd ? h.attackEnd(player->side) : -1;
}

} // namespace

bool CONTACT_reachTest(const MatchPlayer* player, const Animation::ContactAttempt& attempt,
                       bool ignoreHeight, ReachResult* out, int extraTicks) {
    const Animation::SequenceTag* tag = attempt.record.contactTag;
    const int frame = tag ? tag->Frame() : 0;
    return CONTACT_reachTestAt(attempt, reachInputOf(player, frame, extraTicks), ignoreHeight, out);
}

bool SKILL_reachTest(const MatchPlayer* player, const Animation::ContactAttempt& attempt) {
    const Animation::SequenceTag* tag = attempt.record.contactTag;
    ReachResult r;
    return CONTACT_skillReachTestAt(attempt, reachInputOf(player, tag ? tag->Frame() : 0, 0), &r);
}

// A variant group also needs a default variant to play, except when the height is ignored.
bool CONTACT_reachWithVariant(const MatchPlayer* player, Animation::ContactAttempt* attempt) {
    ReachResult r;
    if (!CONTACT_reachTest(player, *attempt, attempt->ignoreHeight != 0, &r, 0)) return false;
    if (attempt->ignoreHeight || attempt->record.kind != Animation::CONTACT_VARIANT_GROUP)
        return true;
    return Animation::DefaultContactVariant(attempt->record.sequence) != nullptr;
}

// Takes the record if the kick lies in its direction window, else the alternative, then runs the
// reach test. The attempt is overwritten before that test, so its record means something only when
// this returns true. Its ignoreHeight is read here and must be set beforehand.
bool CONTACT_tryRecord(const MatchPlayer* player, float direction,
                       const Animation::ContactRecord* record, Animation::ContactAttempt* attempt,
                       const Animation::ContactRecord* alternative, bool widen) {
    if (!record || !record->sequence) return false;
    Vector3 ball;
    BALL_getPredictedPos(record->contactTag ? record->contactTag->Frame() : 0, true, &ball);
    const float ref =
        CONTACT_referenceHeading(*record, player->body.position, travelOf(player), ball);
    // Both windows are measured from the first record's reference heading. Widening drops only the
    // lower bound of the first record; its upper bound still holds. The alternative's bounds are
    // exclusive.
    const float rel = GEOM_wrapTurns(direction - ref);
    const Animation::ContactRecord* use = nullptr;
    if ((widen || rel >= record->minDirection) && rel <= record->maxDirection)
        use = record;
    else if (alternative && alternative->sequence && rel > alternative->minDirection &&
             rel < alternative->maxDirection)
        use = alternative;
    if (!use) return false;
    attempt->record = *use;
    attempt->relativeDirection = rel;
    return CONTACT_reachWithVariant(player, attempt);
}

// Allows the overhead kick in 20 of 100 random values in a match and 10 otherwise, for a player of
// above-average balance in the opponents' area. If contested, the opponent must be behind him.
bool CONTACT_overheadChance(bool inOpponentsPenaltyArea, uint16_t kickRandom, bool inMatch,
                            int balanceClass, bool contested, int opponentRelativeClass) {
    if (!inOpponentsPenaltyArea) return false;
    if (int(kickRandom % 100) >= (inMatch ? 20 : 10)) return false;
    if (balanceClass <= ATTRCLASS_AVERAGE) return false;
    return !contested || opponentRelativeClass == 1;
}

// Refuses a kick that would swing too far round from where the ball comes from. It applies only to
// a player running the way he faces, at speed 3 or more.
bool CONTACT_turnTest(int facingClass, float speed, float kickDirection, float ballHeading,
                      float travel) {
    if (facingClass != 0 || speed < 3.0f) return true;
    const float a = GEOM_wrapTurns(kickDirection - travel);
    // Half a turn from the ball's heading points back to where it came from. With travel 0, ball
    // heading 0.15 gives -0.35; a kick at 0.2 lies on the other side and the sum 0.55 exceeds
    // 0.5028, so it fails, while a kick at 0.1 sums to 0.45 and passes.
    const float b = GEOM_wrapTurns(ballHeading + 0.5f - travel);
    const bool opposite = (a < 0.0f) != (b < 0.0f);
    return !(opposite && ccd::absf(a) + ccd::absf(b) > 0.5028f);
}

// Limits the kick to 20 degrees either side of the ball's heading and swings the target round the
// ball to match. With the ball heading 0.1, a kick at 0.3 becomes about 0.156.
void CONTACT_pullToBallHeading(float ballHeading, const Vector3& ball, float* kickDirection,
                               Vector3* target) {
    constexpr float kPull = 1.0f / 18.0f; // 20 degrees
    float off = GEOM_wrapTurns(*kickDirection - ballHeading);
    off = off < -kPull ? -kPull : off > kPull ? kPull : off;
    *kickDirection = GEOM_wrapTurns(ballHeading + off);
    // Taken before the target is replaced, so the kick keeps its length.
    const float distance = GEOM_groundDistance(*target, ball);
    *target = ccd::along(Vector3{ball.x, 0.0f, ball.z}, distance, *kickDirection);
    target->y = 0.0f;
}

// Bends the aim of the player's pending request, starting from the values of the request passed
// in. A request of another kind is left alone, and so is a kick that passed the turn test.
void CONTACT_diveHeaderPull(MatchPlayer* player, const ContactRequest& request, bool turnTest) {
    if (turnTest || !player) return;
    BallControlBlock* b = BALLCONTROL_block(player);
    if (b->request.requestKind != request.requestKind) return;
    const BallState& ball = BALL_get();
    b->request.kickDirection = request.kickDirection;
    b->request.target = request.target;
    CONTACT_pullToBallHeading(ball.heading, ball.position, &b->request.kickDirection,
                              &b->request.target);
}

// The result both selects the ladder's branch and serves as the base lookup flags. Zero means a
// kind the ladder does not handle.
uint32_t CONTACT_requestMask(int requestKind, float goalDistance, float pressure,
                             bool inOwnPenaltyArea) {
    switch (requestKind) {
    case CONTACT_REQUEST_AIMED:
        // The extra 0x100 needs no pressure at all, so under pressure an aimed kick is always
        // plain 4; the ladder's test for 4 relies on that.
        return goalDistance < 800.0f && pressure == 0.0f && !inOwnPenaltyArea ? 0x104u : 4u;
    case CONTACT_REQUEST_POWER:
        return 8u;
    case CONTACT_REQUEST_PASS:
        return 2u;
    default:
        return 0u;
    }
}

// A player moving backwards has a single header and nothing after it. A sideways one tries the
// header for his side first and then goes on to the running headers if the turn test allows.
bool CONTACT_tryHeaders(const ContactSituation& s, const ContactTrier& t) {
    auto tryName = [&](const char* name, const char* alt = nullptr, bool widen = false) {
        return t.tryName(t.context, name, alt, widen);
    };
    if (s.facingClass == 1) return tryName("4SP_BP_HEADER_CP");
    if (s.facingClass == 2 && tryName("4SP_SSL_HEADER_CP")) return true;
    if (s.facingClass == 3 && tryName("4SP_SSR_HEADER_CP")) return true;
    if (!s.turnTest) return false;
    const bool slower7 = s.speed < 7.0f;
    if (s.requestKind == CONTACT_REQUEST_PASS) {
        if (tryName("7SP_HEADER_PASS_CP")) return true;
        return slower7 && tryName("3SP_CLOSE_HEADER_PASS_CP");
    }
    if (tryName("7SP_HEADER_SHOT_0_45_CP")) return true;
    if (tryName("7SP_HEADER_SHOT_90_135L_CP", "7SP_HEADER_SHOT_90_135R_CP")) return true;
    return slower7 && tryName("3SP_HEADER_SHOT_CP");
}

namespace {

// Order matters, since the first fitting animation wins: the power-kick lookup, then for a slow
// player the overhead kick and standing volleys, for a running one the volleys and last the
// headers.
bool powerLadder(const ContactSituation& s, const ContactTrier& t) {
    auto tryName = [&](const char* name, const char* alt = nullptr, bool widen = false) {
        return t.tryName(t.context, name, alt, widen);
    };
    // The callback may be null; the ladder then goes straight to the named animations.
    if (t.tryPower && t.tryPower(t.context)) return true;
    const bool slow = s.speed < 3.0f;
    if (slow) {
        if (s.overheadChance) {
            // A kick more than 135 degrees behind takes the overhead kick of the preferred foot,
            // any other the plain one. Both are widened, so the direction window's lower bound
            // does not stop them.
            if (ccd::absf(s.relativeDirection) > 0.375f) {
                if (tryName(s.leftFooted ? "0SP_BIKE_180_LFOOT_CP" : "0SP_BIKE_180_RFOOT_CP",
                            nullptr, true))
                    return true;
            } else if (tryName("0SP_BIKE_SHOT_CP", nullptr, true)) {
                return true;
            }
        }
        // A slow player ends here even when both tries fail; the running volleys below are not for
        // him.
        return tryName("0SP_CLOSE_VOLLEY_SHOT_CP") || tryName("0SP_HEADER_SHOT_CP");
    }
    if (s.ballHeight < 8.0f) return false;
    if (s.facingClass == 0) {
        // The flair shot is tried first near goal; its own reach test decides the rest.
        if (s.touchCount == 0 && s.goalDistance < 672.0f &&
            ((s.kickRandom % 100) < 10 || s.flairBallHigh || s.pressure > 0.0f) &&
            tryName("7SP_FLAIR_SHOT_CP"))
            return true;
        // The lowest random bit picks one of the two volley families, and the other is not tried
        // as a fallback.
        if ((s.kickRandom & 1) == 0) {
            if (tryName("J_VOLLEY_SHOT_RLEG_CP", "J_VOLLEY_SHOT_LLEG_CP")) return true;
        } else if (tryName("7SP_VOLLEY_SHOT1_RLEG_CP", "7SP_VOLLEY_SHOT1_LLEG_CP")) {
            return true;
        }
        if (tryName("7SP_CLOSE_VOLLEY_SHOT_CP")) return true;
        if (s.speed < 7.0f &&
            (tryName("3SP_VOLLEY_SHOT_CP") || tryName("3SP_CLOSE_VOLLEY_SHOT_CP")))
            return true;
    }
    // Headers count as a power kick only on the first touch and within 960 of the goal.
    return s.goalDistance < 960.0f && s.touchCount == 0 && CONTACT_tryHeaders(s, t);
}

} // namespace

// Tries lookups by flags first and named volleys and headers after them, so an aerial animation is
// used only when no flagged contact fits. True means the trier accepted an animation and the
// attempt holds it.
bool CONTACT_chooseLadder(const ContactSituation& s, const ContactTrier& t) {
    const uint32_t mask =
        CONTACT_requestMask(s.requestKind, s.goalDistance, s.pressure, s.inOwnPenaltyArea);
    if (mask == 0) return false;
    if (mask == 8) return powerLadder(s, t);
    auto tryName = [&](const char* name, const char* alt = nullptr, bool widen = false) {
        return t.tryName(t.context, name, alt, widen);
    };
    auto tryFlags = [&](uint32_t flags, int footMode) {
        return t.tryFlags(t.context, flags, footMode);
    };
    // On the first touch, the side the ball passes on settles the foot; otherwise 0 leaves it to
    // the kick's direction.
    int footMode = 0;
    if (s.touchCount == 0) {
        if (s.side == 1 || s.lean == 0)
            footMode = 1;
        else if (s.side == 2 || s.lean == 1)
            footMode = 2;
    }
    const bool pass = mask == 2;
    if (pass && s.launchSpeed < 18.0f && tryFlags(s.touchCount ? 0x102u : 0x502u, footMode))
        return true;
    // Both flag sets are tried for everyone, but the order differs: a player of average passing or
    // below starts with 0x20, a better passer without it.
    const bool plain = s.passingClass <= ATTRCLASS_AVERAGE;
    if (tryFlags(plain ? mask | 0x20u : mask, footMode)) return true;
    if (tryFlags(plain ? mask : mask | 0x20u, footMode)) return true;
    // Under pressure a first-touch aimed kick gets one extra lookup. The other branch serves
    // passes and later touches, and needs more pressure and a fresh dribble.
    if (s.pressure > 0.3f && mask == 4 && s.touchCount == 0) {
        if (tryFlags(0x1118u, 0)) return true;
    } else if (s.pressure > 0.5f && s.dribbleFresh) {
        if (s.launchSpeed < 22.0f && tryFlags(mask | 0x110u, 0)) return true;
        if ((s.kickRandom & 1) == 0 && tryFlags(mask | 0x1110u, 0)) return true;
    }
    const bool slow = s.speed < 3.0f;
    const bool slower7 = s.speed < 7.0f;
    if (pass) {
        // The standing volley is a slow passer's last try, so headers and running volleys are
        // never reached at this pace.
        if (slow) return tryName("0SP_VOLLEY_PASS_CP");
        if (s.touchCount == 0 && CONTACT_tryHeaders(s, t)) return true;
        switch (s.facingClass) {
        case 0:
            if (tryName("7SP_VOLLEY_PASS_45_135_CP")) return true;
            if (tryName(s.leftFooted ? "7SP_VOLLEY_PASS_LFOOT_0_CP" : "7SP_VOLLEY_PASS_RFOOT_0_CP"))
                return true;
            if (s.launchSpeed < 18.0f && tryName("7SP_CLOSE_TOUCH_PASS_CP")) return true;
            if (s.touchCount == 0 && s.launchSpeed < 18.0f && tryName("7SP_TOUCH_PASS_CP"))
                return true;
            return slower7 &&
                   (tryName("3SP_VOLLEY_PASS_CP") || tryName("3SP_CLOSE_VOLLEY_PASS_CP"));
        case 1:
            return tryName("4SP_BP_VOLLEY_PASS_CP");
        case 2:
            return tryName("SSL_VOLLEY_PASS_CP");
        default:
            return tryName("SSR_VOLLEY_PASS_CP");
        }
    }
    if (slow) return tryName("0SP_CLEARING_VOLLEY_CP") || tryName("0SP_HEADER_SHOT_CP");
    if (s.facingClass == 0) {
        if (s.diveHeaderAllowed && s.touchCount == 0 && s.inOwnPenaltyArea &&
            tryName("7SP_DIVE_HEADER_CLEARANCE_CP")) {
            // Called only after the dive header was accepted, so a refused try leaves the pending
            // request's aim unchanged.
            if (t.diveHeader) t.diveHeader(t.context);
            return true;
        }
        if (tryName("7SP_CLEARING_VOLLEY_CP", nullptr, true)) return true;
        if (tryName("7SP_CLOSE_VOLLEY_SHOT_CP")) return true;
        if (slower7 && (tryName("3SP_CLEARING_VOLLEY_CP") || tryName("3SP_CLOSE_VOLLEY_SHOT_CP")))
            return true;
    }
    return s.touchCount == 0 && CONTACT_tryHeaders(s, t);
}

// Free runs cover 5 a tick until the animation starts and 2 a tick during it; a contested one has
// only the animation, at 4 a tick. For n 20 and frame 8 the free reach is 12 * 5 + 8 * 2 = 76, so
// a distance of 80 fails.
bool CONTACT_canRunToContact(float distance, int n, int frame, bool contested) {
    const float reachable =
        contested ? float(frame) * 4.0f : float(n - frame) * 5.0f + float(frame) * 2.0f;
    if (distance > reachable) return false;
    if (contested) return true;
    // A free contact must lie at least one tick ahead, which also guards the division.
    return n > 0 && distance / float(n) <= 5.0f;
}

// The ball must be at least 88 high, and an opponent in front is accepted only when the flags mark
// the try as contested.
bool CONTACT_contestedAttemptOk(float ballHeight, int opponentClass, uint32_t flags) {
    if (ballHeight < 88.0f) return false;
    return opponentClass != 0 || (flags & 16u) != 0;
}

// The four bits stripped from the key do not affect which row is found. The sign is positive when
// exactly one of 0x10 and 0x80 is set: 0x12 gives key 2 and +1, 0x94 gives key 4 and -1. It is
// written even when no row matches and null is returned.
const PowerKickRow* CONTACT_powerKickRow(uint32_t shotClass, float* sideSign) {
    static const PowerKickRow kRows[] = {
        {2, false, {0x104, 4, 0, 0}, 2},
        {6, false, {0x104, 4, 0, 0}, 2},
        {8, true, {0x88, 0x28, 8, 0}, 3},
        {0x40, true, {0x208, 0x28, 8, 0}, 3},
        {0x44, true, {0x308, 0x208, 0x28, 8}, 4},
        {4, true, {0x28, 8, 0, 0}, 2},
        {0, true, {0x28, 8, 0, 0}, 2},
    };
    const bool b4 = (shotClass & 0x10u) != 0, b7 = (shotClass & 0x80u) != 0;
    if (sideSign) *sideSign = b4 != b7 ? 1.0f : -1.0f;
    const uint32_t key = shotClass & ~(0x10u | 0x20u | 0x80u | 0x100u);
    for (const PowerKickRow& r : kRows)
        if (r.key == key) return &r;
    return nullptr;
}

namespace {

// The live trier: each try goes to the player's real animations and the ball's path.
struct LiveChoice {
    MatchPlayer* player;
    const ContactRequest* request;
    Animation::ContactAttempt* attempt;
    ContactSituation situation;
    uint32_t shotClass;
};

bool liveDiveHeader(void* context) {
    auto* c = static_cast<LiveChoice*>(context);
    CONTACT_diveHeaderPull(c->player, *c->request, c->situation.turnTest);
    return true;
}

bool liveTryName(void* context, const char* name, const char* alternative, bool widen) {
    auto* c = static_cast<LiveChoice*>(context);
    return CONTACT_tryRecord(c->player, c->request->kickDirection, CONTACT_single(name), c->attempt,
                             alternative ? CONTACT_single(alternative) : nullptr, widen);
}

// Foot modes 1 and 2 force foot 0 and 1. In mode 0 the kick's octant decides: 1 to 3 give foot 0,
// 5 to 7 give foot 1, and straight ahead or straight back takes the preferred foot.
bool liveTryFlags(void* context, uint32_t flags, int footMode) {
    auto* c = static_cast<LiveChoice*>(context);
    const ContactSituation& s = c->situation;
    int foot = footMode == 1 ? 0 : footMode == 2 ? 1 : -1;
    if (foot < 0) {
        // The sixteenth centres octant 0 on straight ahead, and adding 8 keeps the value positive,
        // since the cast rounds towards zero. A direction of 0.25 gives 10.5, octant 2; -0.25
        // gives 6.5, octant 6.
        const int octant =
            int(GEOM_wrapTurns(s.relativeDirection + 1.0f / 16.0f) * 8.0f + 8.0f) & 7;
        foot = octant >= 1 && octant <= 3 ? 0 : octant >= 5 ? 1 : s.leftFooted ? 1 : 0;
    }
    const Animation::Sequence* seq =
        CONTACT_lookupRequest(flags, s.speed, s.relativeDirection, foot);
    if (!seq) return false;
    // These sequences are refused for a launch faster than 17, and the ladder goes on to its next
    // try.
    if (seq->Column() == 14 && (seq->Flags() & 0x20000u) && s.launchSpeed > 17.0f) return false;
    Animation::BuildContactRecord(seq, &c->attempt->record, nullptr);
    c->attempt->relativeDirection = s.relativeDirection;
    return CONTACT_reachWithVariant(c->player, c->attempt);
}

bool liveTryPower(void* context) {
    auto* c = static_cast<LiveChoice*>(context);
    float sideSign = -1.0f;
    const PowerKickRow* row = CONTACT_powerKickRow(c->shotClass, &sideSign);
    if (!row) return false;
    const ContactSituation& s = c->situation;
    const int foot = (c->shotClass & 0x10u) ? 1 : 0;
    for (int i = 0; i < row->count; ++i) {
        const uint32_t mask = row->masks[i];
        // Masks with 0x80 are passed over when the player is moving at 2 or more and the ball is
        // above 16.
        if ((mask & 0x80u) && CONTACT_speedClass(s.speed) > 0 && s.ballHeight > 16.0f) continue;
        const Animation::Sequence* seq =
            CONTACT_lookupRequest(mask, s.speed, s.relativeDirection, foot);
        // Just above a speed of 5, a failed lookup is repeated as if the player ran at 3. The
        // reach test that follows still uses his real speed.
        if (!seq && s.speed > 5.0f && s.speed < 6.5f)
            seq = CONTACT_lookupRequest(mask, 3.0f, s.relativeDirection, foot);
        if (seq) {
            Animation::BuildContactRecord(seq, &c->attempt->record, nullptr);
            c->attempt->relativeDirection = s.relativeDirection;
            c->attempt->sideSign = sideSign;
            if (CONTACT_reachWithVariant(c->player, c->attempt)) return true;
        }
        // Rows marked for it get extra lookups when the target is less than 576 from the ball, the
        // second of them on the first touch only.
        if (row->extraTry &&
            GEOM_groundDistance(c->request->target, BALL_get().position) < 576.0f) {
            if (liveTryFlags(context, 0x118u, 0)) return true;
            if (s.touchCount == 0 && liveTryFlags(context, 0x1118u, 0)) return true;
        }
        if (!(mask & 0x80u)) break;
    }
    return false;
}

} // namespace

// Chooses the clip whose direction window has its centre nearest to the wanted direction, then the
// variant of it that suits the gait phase. On a tie the earlier member stays. Null when the
// sequence is no group or no member qualifies.
const Animation::ClipSequence* CONTACT_pickGroupChild(const Animation::Sequence* group,
                                                      float relative, float gaitPhase,
                                                      bool firstSpecial) {
    if (!group || group->TypeCode() != 7) return nullptr;
    const auto* g = static_cast<const Animation::GroupSequence*>(group);
    const Animation::ClipSequence* best = nullptr;
    // Larger than any wrapped gap, which is at most half a turn, so the first usable clip is
    // always taken.
    float bestGap = 2.0f;
    for (int i = 0; i < g->MemberCount(); ++i) {
        const Animation::Sequence* m = g->Member(i);
        if (!m || m->TypeCode() != 1) continue;
        const auto* clip = static_cast<const Animation::ClipSequence*>(m);
        // Such a member never competes by direction: it is skipped, or wins at once when the
        // caller asks for it.
        if (m->Column() == 4 && (m->Flags() & 0x100u)) {
            if (!firstSpecial) continue;
            best = clip;
            break;
        }
        float c, lo, hi;
        if (!Animation::ContactDirectionWindow(m, &c, &lo, &hi)) continue;
        const float gap = ccd::absf(GEOM_wrapTurns(relative - c));
        if (gap < bestGap) {
            best = clip;
            bestGap = gap;
        }
    }
    return best ? Animation::Sequence::SelectVariantByPhase(best, gaitPhase) : nullptr;
}

// Fresh means that no touch has started within the last 10 ticks; a player without a dribble
// instance counts as fresh.
bool CONTACT_isDribbleFresh(const MatchPlayer* player) {
    const Animation::PlayerController* c = PLAYER_animController(player);
    const Animation::SequenceInstanceRef d =
        c ? c->GetDribbleInstance() : Animation::SequenceInstanceRef();
    if (!d) return true;
    return static_cast<const Animation::DribbleInstance*>(d.Get())->TicksSinceTouchStarted() > 10;
}

// Looks at the ball's height at the flair shot's own contact frame, above 40 being high. If the
// prediction gives nothing, the ball's present position is used; without the animation or its
// contact tag the answer is false.
bool CONTACT_isFlairBallHigh() {
    Animation::SequenceBank* bank = Animation::MainBank();
    const Animation::Sequence* flair = bank ? bank->FindByName("7SP_FLAIR_SHOT_CP") : nullptr;
    const Animation::SequenceTag* tag = nullptr;
    if (!flair || !flair->GetContactFrameTag(&tag) || !tag) return false;
    Vector3 at{};
    if (BALL_getPredictedPos(tag->Frame(), true, &at) == 0) at = BALL_get().position;
    return at.y > 40.0f;
}

// Fills the situation once, so every try of the ladder judges the same moment. Returns false
// without touching anything when the player or the attempt is null; otherwise the attempt is valid
// only on true.
bool CONTACT_choose(MatchPlayer* player, const ContactRequest& request,
                    Animation::ContactAttempt* attempt) {
    if (!player || !attempt) return false;
    const BallState& ball = BALL_get();
    const PlayerBody& b = player->body;
    LiveChoice c = {};
    c.player = player;
    c.request = &request;
    c.attempt = attempt;
    ContactSituation& s = c.situation;
    s.requestKind = request.requestKind;
    s.touchCount = request.touchCount;
    s.speed = b.speed;
    const float travel = travelOf(player);
    const bool slow = s.speed < 3.0f;
    // A slow player's kick is measured from the direction to the ball, a running one's from his
    // travel, in line with how standing and moving animations are turned.
    s.relativeDirection =
        GEOM_wrapTurns(request.kickDirection - (slow ? PLAYER_getAngleToBall(player) : travel));
    s.facingClass = CONTACT_facingClass(b.facing, travel);
    const float groundSpeed =
        MATH_sqrt(ball.velocity.x * ball.velocity.x + ball.velocity.z * ball.velocity.z);
    s.side = 0;
    s.lean = 2;
    if (request.touchCount == 0)
        CONTACT_incomingSide(ball.heading, groundSpeed, travel, s.speed, &s.side, &s.lean);
    // At least one tick, so a missing arrival time cannot divide by zero. A target 360 away in 20
    // ticks gives 18, which just misses the ladder's tries for launches below 18.
    const float ticks = request.arrivalTicks > 0 ? float(request.arrivalTicks) : 1.0f;
    s.launchSpeed = GEOM_groundDistance(ball.position, request.target) / ticks;
    s.goalDistance = goalDistance(ball.position);
    const int attackEnd = attackEndOf(player);
    // The player's own end is the opposite of the one he attacks. With no known end, both
    // penalty-area tests give false.
    s.inOwnPenaltyArea = attackEnd >= 0 && FIELD_isInPenaltyAreaOf(1 - attackEnd, b.position);
    s.ballHeight = ball.position.y > BALL_getMaxHeight() ? ball.position.y : BALL_getMaxHeight();
    // All random choices of the ladder draw on this one number, so a repeated call with the same
    // ball state and request decides the same way.
    s.kickRandom = uint16_t(ball.flightRandom);
    s.passingClass = PLAYER_getAttributeClass(player, ATTR_PASSING);
    const TeamSheetPlayer* sheet = PLAYER_getSheetEntry(player);
    s.leftFooted = sheet && sheet->leftFooted;
    s.overheadChance = CONTACT_overheadChance(
        attackEnd >= 0 && FIELD_isInPenaltyAreaOf(attackEnd, b.position), s.kickRandom, true,
        PLAYER_getAttributeClass(player, ATTR_BALANCE), false, 0);
    s.turnTest =
        CONTACT_turnTest(s.facingClass, s.speed, request.kickDirection, ball.heading, travel);
    s.dribbleFresh = CONTACT_isDribbleFresh(player);
    s.flairBallHigh = CONTACT_isFlairBallHigh();
    // Opponent pressure (0 when the match gives none), and who may dive: a human side, or a
    // pressed player meeting a ball the other side kicked.
    int32_t band = 2;
    s.pressure = SHOT_hooks().pressure ? SHOT_hooks().pressure(player, &band) : 0.0f;
    const bool human = MATCH_team(player->side).humanCount > 0;
    const bool theirKick = !ball.lastKicker || ball.lastKicker->side != player->side;
    s.diveHeaderAllowed = human || (s.pressure > 0.1f && theirKick);
    ContactTrier t = {liveTryName, liveTryFlags, liveTryPower, liveDiveHeader, &c};
    // Reset before the ladder because the reach test reads the height flag and only the power-kick
    // lookup writes the side sign; values from an earlier use would otherwise carry over.
    attempt->ignoreHeight = 0;
    attempt->sideSign = 0.0f;
    return CONTACT_chooseLadder(s, t);
}

} // namespace AI
