#include "match/rules/body_contact.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/ball_possession.h"
#include "match/event_bus.h"
#include "match/kick_launch.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "match/rules/rules_common.h"
#include "platform/maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace AI {

const BodyCapsule BODY_capsuleTable[BODY_CAPSULES] = {
    {0.3f, 20, 18, 5, 4, 6.336f},     // head
    {0.075f, 25, 20, 4, 2, 10.368f},  // upper trunk
    {0.075f, 25, 20, 2, 1, 10.368f},  // lower trunk
    {0.075f, 30, 25, 7, 9, 4.032f},   // upper arm
    {0.075f, 99, 30, 9, 11, 3.456f},  // forearm
    {0.075f, 30, 25, 13, 15, 4.032f}, // upper arm
    {0.075f, 99, 30, 15, 17, 3.456f}, // forearm
    {0.15f, 99, 30, 1, 18, 6.336f},   // thigh
    {0.25f, 99, 99, 18, 19, 5.184f},  // shin
    {0.2f, 99, 99, 19, 20, 5.184f},   // foot
    {0.15f, 99, 30, 1, 22, 6.336f},   // thigh
    {0.3f, 99, 99, 22, 23, 5.184f},   // shin
    {0.2f, 99, 99, 23, 24, 5.184f},   // foot
    {0.2f, 99, 99, 25, 24, 4.032f},   // toes
    {0.2f, 99, 99, 21, 20, 4.032f},   // toes
};

} // namespace AI

namespace body_contact_detail {

using namespace rules_common;

constexpr float kBallRadius = 6.75f;
// An opponent this near a man playing the ball, closing on him at least this fast (units a
// tick), may catch him late, after the ball has gone.
constexpr float kLateChallengeReach = 60.0f;
constexpr float kLateChallengeClosing = 5.0f;
// A ball faster than this knocks over a player it strikes (with the unlock), and a keeper's touch
// of a shot this fast counts as stopping it.
constexpr float kHardBall = 15.0f;
// A ball slower than this after a body touch is at the feet of a player in play.
constexpr float kRestingBall = 25.0f;
// A ball rising off a body goes up at no more than this.
constexpr float kRiseCap = 15.0f;
// A ball coming along the ground slower than this, met by the body of a player going for it, is
// one he controls: his body does not knock it over his own goal line.
constexpr float kControllableBall = 12.0f;
// Such a touch that would put the ball over that line is cushioned this far ahead, over these
// ticks; the new roll is followed this many ticks for leaving play.
constexpr float kCushionDistance = 35.0f;
constexpr int kCushionTicks = 15;
constexpr int kOutCheckTicks = 300;

AI::BodyBoneSource g_bones;
AI::BodyDeflection g_deflection;
int g_holdOffTick;

// What the contact checks keep on each player (by handle).
struct BodyRecord {
    int32_t lastCheckTick;
    int32_t contactTick;
    Vector3 contactPoint;
    int32_t lastCapsule;
    int32_t kickSerial;
    int32_t blockedUntil;
    int32_t handBallFrom;
};
BodyRecord g_records[22];

BodyRecord* recordOf(const AI::MatchPlayer* player) {
    return perPlayer(g_records, player);
}

Vector3 bonePos(const Matrix44* pose, int bone) {
    return {pose[bone].m[3][0], pose[bone].m[3][1], pose[bone].m[3][2]};
}

Vector3 sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector3 add(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vector3 scale(const Vector3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float length(const Vector3& a) {
    return std::sqrt(dot(a, a));
}

// Closest points of two segments p0-p1 and q0-q1; the squared distance between them.
float segmentDistance2(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1,
                       Vector3* onP, Vector3* onQ) {
    const Vector3 d1 = sub(p1, p0), d2 = sub(q1, q0), r = sub(p0, q0);
    const float a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    float s = 0.0f, t = 0.0f;
    if (a <= 1e-12f && e <= 1e-12f) {
        s = t = 0.0f;
    } else if (a <= 1e-12f) {
        t = std::fmin(std::fmax(f / e, 0.0f), 1.0f);
    } else {
        const float c = dot(d1, r);
        if (e <= 1e-12f) {
            s = std::fmin(std::fmax(-c / a, 0.0f), 1.0f);
        } else {
            const float b = dot(d1, d2);
            const float denom = a * e - b * b;
            s = denom > 1e-12f ? std::fmin(std::fmax((b * f - c * e) / denom, 0.0f), 1.0f) : 0.0f;
            t = (b * s + f) / e;
            if (t < 0.0f) {
                t = 0.0f;
                s = std::fmin(std::fmax(-c / a, 0.0f), 1.0f);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = std::fmin(std::fmax((b - c) / a, 0.0f), 1.0f);
            }
        }
    }
    const Vector3 cp = add(p0, scale(d1, s)), cq = add(q0, scale(d2, t));
    if (onP) *onP = cp;
    if (onQ) *onQ = cq;
    const Vector3 d = sub(cp, cq);
    return dot(d, d);
}

// Where the ball's centre, on its way from `from` to `*centre` (its nearest approach to the axis
// a-b, within `reach` of it), first came within `reach`: `*centre` and `*onAxis` become that point
// and the axis point nearest it. The distance only falls on the way to the nearest approach, so
// halving the way finds it. A ball already within reach where it started is left at its nearest
// approach.
void firstTouch(const Vector3& from, const Vector3& a, const Vector3& b, float reach,
                Vector3* centre, Vector3* onAxis) {
    const float reach2 = reach * reach;
    if (segmentDistance2(from, from, a, b, nullptr, nullptr) <= reach2) return;
    const Vector3 way = sub(*centre, from);
    float outside = 0.0f, inside = 1.0f;
    for (int i = 0; i < 20; ++i) {
        const float mid = 0.5f * (outside + inside);
        const Vector3 at = add(from, scale(way, mid));
        if (segmentDistance2(at, at, a, b, nullptr, nullptr) <= reach2)
            inside = mid;
        else
            outside = mid;
    }
    *centre = add(from, scale(way, inside));
    segmentDistance2(*centre, *centre, a, b, nullptr, onAxis);
}

// An outfield player in play, trapping the ball or closing down goes for the ball.
bool goesForBall(const AI::MatchPlayer* player) {
    return !isKeeper(player) && (player->state == 3 || player->state == 28 || player->state == 31);
}

// Whether the ball's flight crosses the player's own goal line (out of play or into his goal)
// within the ticks the cushioning follows it.
bool rollsOverOwnGoalLine(const AI::MatchPlayer* player) {
    const AI::BallState& ball = AI::BALL_get();
    const float line = AI::FIELD_goalLineZ(ownEnd(sideOf(player)));
    // The flight is followed that far (its events are known only once simulated).
    Vector3 ahead;
    AI::BALL_getPredictedPos(kOutCheckTicks, true, &ahead);
    for (const int kind : {AI::BPE_OUT, AI::BPE_GOAL}) {
        const int s = ball.path.events[kind];
        if (s < ball.ticksSinceLaunch || s > ball.ticksSinceLaunch + kOutCheckTicks) continue;
        // Where it last is on the pitch: the nearer line is the one it crosses.
        Vector3 at = ball.position;
        if (s - ball.ticksSinceLaunch > 1)
            AI::BALL_getPredictedPos(s - ball.ticksSinceLaunch - 1, true, &at);
        const float toGoalLine = std::fabs(line) - std::fabs(at.z);
        const float toTouchline = AI::FIELD_get().halfWidth - std::fabs(at.x);
        if (at.z * line > 0.0f && toGoalLine <= toTouchline) return true;
    }
    return false;
}

// After a body touch of a ball he could control: when the touch would send it over his own goal
// line, it is cushioned short along its new way (shorter again, or dead at his feet, when that
// still runs over).
void keepControlledTouchInPlay(AI::MatchPlayer* player, const Vector3& velocityBefore) {
    AI::BallState& ball = AI::BALL_get();
    const float before2 = velocityBefore.x * velocityBefore.x + velocityBefore.z * velocityBefore.z;
    if (AI::MATCH_state().phase != AI::PHASE_IN_PLAY || !goesForBall(player) ||
        before2 >= kControllableBall * kControllableBall || !rollsOverOwnGoalLine(player))
        return;
    const float len =
        std::sqrt(ball.velocity.x * ball.velocity.x + ball.velocity.z * ball.velocity.z);
    const float dx = len > 1e-3f ? ball.velocity.x / len : 0.0f;
    const float dz = len > 1e-3f ? ball.velocity.z / len : 0.0f;
    const Vector3 from = ball.position;
    for (const float ahead : {kCushionDistance, kCushionDistance / 3.0f, 0.0f}) {
        AI::BALL_rollToPoint(player, 0.0f, {from.x + dx * ahead, 0.0f, from.z + dz * ahead},
                             kCushionTicks, 0x80);
        if (!rollsOverOwnGoalLine(player)) return;
    }
}

bool bones(const AI::MatchPlayer* player, const Matrix44** current, const Matrix44** previous) {
    *current = nullptr;
    *previous = nullptr;
    return g_bones && player && g_bones(player, current, previous) && *current;
}

bool anyPair(const Matrix44* a, const int* capsA, int nA, const Matrix44* b, const int* capsB,
             int nB, int* hit) {
    for (int i = 0; i < nA; ++i)
        for (int j = 0; j < nB; ++j)
            if (AI::BODY_capsulesTouch(a, capsA[i], b, capsB[j])) {
                if (hit) *hit = capsB[j];
                return true;
            }
    return false;
}

// The angle in turns between two directions (0 when either is zero).
float angleBetween(const Vector3& a, const Vector3& b) {
    const float la = std::sqrt(dot(a, a)), lb = std::sqrt(dot(b, b));
    if (la <= 0.0f || lb <= 0.0f) return 0.0f;
    float c = dot(a, b) / (la * lb);
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    return MATH_acos(c);
}

} // namespace body_contact_detail

namespace AI {

using namespace body_contact_detail;

void BODY_setBoneSource(BodyBoneSource source) {
    g_bones = source;
}

void BODY_setDeflection(BodyDeflection deflection) {
    g_deflection = deflection;
}

bool BALL_deflectOffBody(MatchPlayer* player, float factor, const Vector3& contact) {
    BallState& ball = BALL_get();
    const Vector3 out = sub(add(ball.position, {0.0f, kBallRadius, 0.0f}), contact);
    const float len = length(out);
    if (!player || len <= 1e-6f) return false;
    BallSurface surface;
    BALL_makeSurface(&surface, scale(out, 1.0f / len), factor, &player->body.velocity);
    Vector3 v;
    float spin;
    if (!BALL_previewDeflection(surface, &v, &spin, 0.0f, 1.0f, false, false, 0.0f, 0.0f))
        return false;
    BALL_kick(&ball.path, v, spin, ball.backspin, -1, BALL_NO_FACING);
    return true;
}

void BODY_resetForMatch() {
    std::memset(g_records, 0, sizeof g_records);
    for (BodyRecord& r : g_records) {
        r.lastCheckTick = -1;
        r.contactTick = -1;
        r.lastCapsule = -1;
        r.kickSerial = -1;
    }
    g_holdOffTick = 0;
}

bool BODY_capsulesTouch(const Matrix44* poseA, int a, const Matrix44* poseB, int b) {
    if (!poseA || !poseB || a < 0 || a >= BODY_CAPSULES || b < 0 || b >= BODY_CAPSULES)
        return false;
    const BodyCapsule& ca = BODY_capsuleTable[a];
    const BodyCapsule& cb = BODY_capsuleTable[b];
    const float reach = ca.radius + cb.radius;
    return segmentDistance2(bonePos(poseA, ca.boneA), bonePos(poseA, ca.boneB),
                            bonePos(poseB, cb.boneA), bonePos(poseB, cb.boneB), nullptr,
                            nullptr) <= reach * reach;
}

bool BODY_findAnyContact(const MatchPlayer* a, const MatchPlayer* b) {
    static const int kA[] = {1, 2, 7, 8, 9, 10, 11, 12, 13, 14};
    static const int kB[] = {12, 9, 13, 14};
    const Matrix44 *pa, *pb, *unused;
    if (!bones(a, &pa, &unused) || !bones(b, &pb, &unused)) return false;
    return anyPair(pa, kA, 10, pb, kB, 4, nullptr);
}

bool TACKLE_findBodyContact(const MatchPlayer* tackler, const MatchPlayer* target, int* capsule) {
    static const int kA[] = {8, 9, 11, 12, 13, 14};
    static const int kB[] = {11, 8, 12, 9, 13, 14};
    const Matrix44 *pa, *pb, *unused;
    if (!bones(tackler, &pa, &unused) || !bones(target, &pb, &unused)) return false;
    return anyPair(pa, kA, 6, pb, kB, 6, capsule);
}

bool BODY_findBallContact(MatchPlayer* player, bool usePrevious, Vector3* point, int* capsule) {
    const Matrix44 *current, *previous;
    BodyRecord* rec = recordOf(player);
    if (!rec || !bones(player, &current, &previous)) return false;
    const Matrix44* pose = usePrevious && previous ? previous : current;
    const int touchedLast = rec->lastCapsule;
    rec->lastCapsule = -1;
    BallState& ball = BALL_get();
    // The ball's centre, from where it was to where it is.
    const Vector3 from = add(ball.previousPosition, {0.0f, kBallRadius, 0.0f});
    const Vector3 to = add(ball.position, {0.0f, kBallRadius, 0.0f});
    float bestDepth = -3.0e38f;
    int best = -1;
    Vector3 bestPoint{}, bestBall{};
    for (int c = 0; c < BODY_CAPSULES; ++c) {
        const BodyCapsule& cap = BODY_capsuleTable[c];
        const Vector3 a = bonePos(pose, cap.boneA), b = bonePos(pose, cap.boneB);
        const float reach = cap.radius + kBallRadius;
        Vector3 onBall{}, onAxis{};
        // A capsule touched in the last check is tested where the ball is now.
        const Vector3 sweptFrom = c == touchedLast ? to : from;
        const float d2 = segmentDistance2(sweptFrom, to, a, b, &onBall, &onAxis);
        if (d2 > reach * reach) continue;
        const float d = std::sqrt(d2);
        const float depth = reach - d;
        if (depth <= bestDepth) continue;
        bestDepth = depth;
        best = c;
        // The touch is where the ball first met the part on its way, not where it came nearest
        // to its axis: a ball driven into a shin comes off its front, not off its side.
        Vector3 centre = onBall;
        firstTouch(sweptFrom, a, b, reach, &centre, &onAxis);
        const float dc = length(sub(centre, onAxis));
        Vector3 n = dc > 1e-6f ? scale(sub(centre, onAxis), 1.0f / dc) : Vector3{0.0f, 1.0f, 0.0f};
        bestPoint = add(onAxis, scale(n, cap.radius));
        bestBall = add(onAxis, scale(n, reach));
    }
    if (best < 0) return false;
    rec->lastCapsule = best;
    Vector3 pushed = sub(bestBall, {0.0f, kBallRadius, 0.0f});
    if (pushed.y < 0.0f) pushed.y = 0.0f;
    if (SettingsDatabase::Instance().GetInt("AI_UNLOCK/INVISIBLE_WALLS") != 0) {
        const PitchGeometry& f = FIELD_get();
        const float mx = f.halfWidth - kBallRadius - 1.0f, mz = f.halfLength - kBallRadius - 1.0f;
        pushed.x = pushed.x < -mx ? -mx : (pushed.x > mx ? mx : pushed.x);
        pushed.z = pushed.z < -mz ? -mz : (pushed.z > mz ? mz : pushed.z);
    }
    ball.position = pushed;
    if (point) *point = bestPoint;
    if (capsule) *capsule = best;
    return true;
}

float BALL_reachRadius(const MatchPlayer* player, float height) {
    if (isKeeper(player)) return 144.0f;
    float r = height / 72.0f;
    r = r < -1.0f ? -1.0f : (r > 1.0f ? 1.0f : r);
    const float reach = 144.0f * MATH_sin(MATH_acos(r));
    return reach < 48.0f ? 48.0f : reach;
}

bool BODY_isHandBallTouch(const MatchPlayer* player, int capsule, float deflectionTurns,
                          int pathTicks, int touchKindBefore) {
    if (capsule != 4 && capsule != 6) return false;
    if (SettingsDatabase::Instance().GetInt("AI_UNLOCK/BEACH_BALL") != 0) return false;
    if (MATCH_state().practiceMode != 0 || !REF_handBallCoin() || !player) return false;
    if (player->state == 28) return true;
    const int needed = (touchKindBefore & 0x80) ? 10 : 4;
    return deflectionTurns >= 1.0f / 12.0f && pathTicks >= needed;
}

bool BALL_tryPlayerContact(MatchPlayer* player, bool resolve) {
    BodyRecord* rec = recordOf(player);
    if (!rec) return false;
    MatchState& m = MATCH_state();
    if (rec->lastCheckTick == m.tick) return rec->contactTick == m.tick;
    BallState& ball = BALL_get();
    const Vector3 at = positionOf(player);
    const float dx = ball.position.x - at.x, dz = ball.position.z - at.z;
    const float d = std::sqrt(dx * dx + dz * dz);
    if (d > 160.0f || ball.position.y > 192.0f || player->ballPassesThrough) return false;
    if (BALL_reachRadius(player, 72.0f) < d) return false;
    const float speedBefore = length(ball.velocity);
    const Vector3 velocityBefore = ball.velocity;
    const int pathTicks = ball.ticksSinceLaunch;
    const int kindBefore = ball.touchKind;
    Vector3 point{};
    int capsule = -1;
    const bool hit = BODY_findBallContact(player, false, &point, &capsule);
    rec->lastCheckTick = m.tick;
    if (!hit) return false;
    rec->contactTick = m.tick;
    rec->contactPoint = point;
    // A touch by anyone but the owner takes the ball off him. Otherwise a carrier whose ball a
    // tackle knocked away would still own it wherever it rolled, and nobody would go for it.
    if (ball.owner && ball.owner != player) BALL_loseOwner(ball.owner);
    // The ball is no longer on its way to anyone a pass was meant for: neither side keeps a
    // receiver, so team AI stops counting on the pass (its side's possession, the offside
    // contact) and nobody's aimed pass still names its man.
    MATCH_team(0).receiver = nullptr;
    MATCH_team(1).receiver = nullptr;
    MATCH_teamHooks().clearSniperTarget();
    // The touch is his possession for an instant; an owner's touch of his own ball keeps it his.
    if (ball.owner == player)
        ball.lastTouch = player;
    else
        BALL_touchByBody(player);
    if (resolve) {
        const Vector3 moved = sub(ball.position, ball.previousPosition);
        const float factor = BODY_capsuleTable[capsule].deflection;
        const bool controlled = g_deflection ? g_deflection(player, factor, point)
                                             : BALL_deflectOffBody(player, factor, point);
        if (!controlled) {
            // On along its way past the part, from where it was pushed out of it. A ball moving
            // away from the part takes nothing from it: its step's displacement, which the
            // push-out may have turned sideways or back (a ball struck from beside a defender's
            // leg), is no new way for it.
            BALL_kick(&ball.path, ball.velocity, ball.spin, ball.backspin, -1, BALL_NO_FACING);
        } else {
            const float turns = angleBetween(ball.velocity, moved);
            if (BODY_isHandBallTouch(player, capsule, turns, pathTicks, kindBefore))
                BALL_reportHandBall(player);
            if (speedBefore > kHardBall &&
                SettingsDatabase::Instance().GetInt("UNLOCKABLES/INSANE_BALL") != 0)
                MATCH_playerStateHooks().knockOver(player, capsule);
        }
        if (ball.velocity.y > kRiseCap) {
            Vector3 v = ball.velocity;
            v.y = kRiseCap;
            BALL_kick(&ball.path, v, ball.spin, ball.backspin, -1, BALL_NO_FACING);
        }
        keepControlledTouchInPlay(player, velocityBefore);
        if (!isKeeper(player)) ball.touchKind = 0x80;
        if (length(ball.velocity) < kRestingBall && !ball.owner && player->state == 3)
            MATCH_playerStateHooks().startStandingTrap(player);
    }
    // The flight after the touch: he does not touch it again until it is played anew.
    rec->kickSerial = ball.flightSerial;
    return true;
}

void BALL_holdOffBodyContacts(int ticks) {
    const int until = MATCH_state().tick + ticks;
    if (until > g_holdOffTick) g_holdOffTick = until;
}

void BALL_checkBodyContacts() {
    MatchState& m = MATCH_state();
    BallState& ball = BALL_get();
    if ((m.holdFlags & HOLD_SCRIPT) || (ball.owner && isKeeper(ball.owner)) ||
        ball.position.y > 144.0f || m.tick < g_holdOffTick)
        return;
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < onPitchCount(side); ++i) {
            MatchPlayer* p = onPitchPlayer(side, i);
            BodyRecord* rec = recordOf(p);
            if (!p || !rec || p->offPitch) continue;
            const bool eligible = m.phase == REFPHASE_DEAD_BALL || !ball.owner;
            if (!eligible || (ball.owner == p && !isKeeper(p))) continue;
            // A kick or throw starts at the kicker's body: his own flight never strikes him.
            if (p == ball.flightKicker) continue;
            if (rec->kickSerial == ball.flightSerial || m.tick < rec->blockedUntil) continue;
            // What the ball was doing before he touched it, and who played it last: the last
            // touch, since a shot struck from a man's feet has no last toucher any more (his
            // release clears it), and a shot of the other side would never be seen as one.
            const MatchPlayer* toucher = ball.lastTouch;
            const bool opponentsBall = toucher && sideOf(toucher) != side;
            const bool goalBefore = BALLPATH_isGoalPredicted();
            const int32_t flightBefore = ball.flightSerial;
            const Vector3 velocity = ball.velocity;
            const float z = ball.position.z;
            if (!BALL_tryPlayerContact(p, true)) continue;
            // Whether the ball still goes in: its new flight followed as far as it goes.
            Vector3 ahead;
            if (goalBefore) BALL_getPredictedPos(BALLPATH_SIZE - 1, true, &ahead);
            const bool keptOut = opponentsBall && goalBefore && !BALLPATH_isGoalPredicted() &&
                                 m.periodKind != PERIOD_KIND_SHOOT_OUT;
            if (!isKeeper(p)) {
                postPlayerEvent(133, p);
                if (keptOut) STATS_recordShotBlocked(1 - side, flightBefore);
            } else {
                // A keeper who keeps a shot out with his body has saved it, planned or not.
                if (keptOut) STATS_recordShotStopped(side, flightBefore);
                if (!MATCH_playerStateHooks().isBlocking(p)) {
                    postPlayerEvent(78, p);
                } else {
                    // A shot stopped: on its way into the goal, hard, heading for the goal line
                    // of the half it was in.
                    const bool stopped = opponentsBall && goalBefore &&
                                         length(velocity) > kHardBall && velocity.z * z > 0.0f;
                    postPlayerEvent(stopped ? 134 : 135, p);
                }
            }
            for (BodyRecord& r : g_records)
                r.lastCapsule = -1;
            return;
        }
}

void BALL_reportHandBall(MatchPlayer* player) {
    MatchState& m = MATCH_state();
    BodyRecord* rec = recordOf(player);
    if (!rec || isKeeper(player)) return;
    if (REF_handBallCount() >= settingOr("MAX_HAND_BALLS", 1)) return;
    if ((m.holdFlags & HOLD_SCRIPT) || m.phase != PHASE_IN_PLAY || m.tick < rec->handBallFrom)
        return;
    if ((player->state >= 32 && player->state <= 36) || player->state == 44) return;
    const Vector3 at = positionOf(player);
    if (!FIELD_isOnPitch(at) || FIELD_isInPenaltyAreaOf(ownEnd(sideOf(player)), at)) return;
    rec->handBallFrom = m.tick + 4;
    FoulReport report = {};
    report.offender = report.victim = REF_handleOf(player);
    report.kind = FOUL_KIND_HAND_BALL;
    report.contact = 1;
    MatchEventBus::Fire(59, &report);
    REF_addHandBall();
}

void BALL_reportLateChallenge(MatchPlayer* kicker) {
    const MatchState& m = MATCH_state();
    if ((m.holdFlags & HOLD_SCRIPT) || m.phase != PHASE_IN_PLAY) return;
    // Asked at every kick in play; with the setting off, the kicker is not even looked at.
    static CachedIntSetting chance("LATE_CHALLENGE_PERCENT");
    if (chance.Get() <= 0) return;
    const int side = sideOf(kicker);
    if (side < 0 || isKeeper(kicker)) return;
    // The nearest outfield opponent closing in on him as he plays the ball.
    const Vector3 at = positionOf(kicker);
    MatchPlayer* challenger = nullptr;
    float nearest = kLateChallengeReach;
    for (int i = 0; i < onPitchCount(1 - side); ++i) {
        MatchPlayer* p = onPitchPlayer(1 - side, i);
        if (!p || p->offPitch || isKeeper(p)) continue;
        const Vector3 from = positionOf(p);
        const float d = GEOM_groundDistance(at, from);
        if (d >= nearest || d <= 0.0f) continue;
        const float closing =
            (p->body.velocity.x * (at.x - from.x) + p->body.velocity.z * (at.z - from.z)) / d;
        if (closing < kLateChallengeClosing) continue;
        nearest = d;
        challenger = p;
    }
    if (!challenger || int(GAMERAND_next() % 100) >= chance.Get()) return;
    FoulReport report = {};
    report.offender = REF_handleOf(challenger);
    report.victim = REF_handleOf(kicker);
    report.approachAngle = std::fabs(
        GEOM_wrapTurns(PLAYER_getAngleToPlayer(kicker, challenger) - kicker->body.facing));
    report.contact = 1;
    report.fromBehind = report.approachAngle > 1.0f / 3.0f ? 1 : 0;
    MatchEventBus::Fire(59, &report);
}

} // namespace AI
