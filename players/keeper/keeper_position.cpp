// Goalkeeper positioning: the threat (the ball's owner, the next player to touch the ball, or the
// ball), the point on the line from an anchor on his goal line towards the anticipated threat,
// and the special places (near post, on the line, set pieces).
#include <cmath>

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setplay/set_play.h"
#include "players/keeper/keeper_ai.h"
#include "players/keeper/keeper_record.h"
#include "players/keeper/keeper_shared.h"
#include "system/settings_database.h"

namespace keeper_position_detail {

using namespace AI;
using namespace keeper_shared;

constexpr float kDropHeight = 120.0f;
// Angles are fractions of a whole turn: this is 135 degrees, and the two below are 5 and 10
// degrees.
constexpr float kThreatAngle = 0.375f;
constexpr float kFootAngle = 0.0138889f;
constexpr float kChargeAngle = 0.0277778f;

// The keeper places himself every step: his settings are looked up again only when the store
// changes.
CachedIntSetting gDeadZoneX("DEADZONE_X");
CachedIntSetting gDeadZoneZ("DEADZONE_Z");
CachedIntSetting gFarThirdLineDistance("FARTHIRD_LINEDISTANCE");
CachedIntSetting gMiddleThirdLineDistance("MIDDLETHIRD_LINEDISTANCE");
CachedIntSetting gNearThirdLineDistance("NEARTHIRD_LINEDISTANCE");
CachedIntSetting gPrimaryThreatWidth("PRIMARY_THREAT_WIDTH");
CachedIntSetting gSecondaryThreatWidth("SECONDARY_THREAT_WIDTH");
CachedIntSetting gTargetAnticipation("TARGET_ANTICIPATION");
CachedIntSetting gThreatWidth("THREAT_WIDTH");
CachedIntSetting gLooseBallSpeed("CHARGE_LOOSE_BALL_SPEED");
CachedIntSetting gLooseBallWait("CHARGE_LOOSE_BALL_WAIT");

int key(CachedIntSetting& setting) {
    return setting.Get();
}
// These settings are in feet and the pitch has 16 units to the foot, so a setting of 10 gives 160.
float feet(CachedIntSetting& setting) {
    return float(setting.Get()) * 16.0f;
}

// The third the side-frame z lies in: -1 far, 0 middle, 1 near.
int thirdOf(float z) {
    // His own goal is at positive z. On a length of 1200 the middle third runs from -200 to 200,
    // both ends included.
    const float sixth = FIELD_get().length / 6.0f;
    return z < -sixth ? -1 : z > sixth ? 1 : 0;
}

// A ball that is nobody's and that nobody is due to touch, slow enough to stay about where it
// lies, left so for a while. The outfield players leave such a ball in his box to him as its
// nearest man, so unless he goes for it nobody does. The wait leaves a ball just played (his own
// throw, kick or drop to his feet, a save he has just made) to the plays already under way.
bool looseBallLeftToHim(const KeeperThreat& threat) {
    const BallState& ball = BALL_get();
    if (threat.player || ball.owner || ball.holder) return false;
    if (ball.ticksSinceLaunch < gLooseBallWait.Get()) return false;
    return BALL_getSpeed() < float(gLooseBallSpeed.Get());
}

bool teammateOwns(const MatchPlayer* keeper) {
    const MatchPlayer* owner = BALL_get().owner;
    return owner && owner->side == keeper->side;
}

// Foot of the perpendicular from c onto a-b when it lies strictly between them.
bool footBetween(const Vector3& a, const Vector3& b, const Vector3& c, Vector3* out) {
    Vector3 foot;
    const float t = GEOM_lineParameter(a, b, c, &foot);
    // GEOM_lineParameter returns 1 when a and b coincide, so that case is refused here too, and
    // out is then left as it was.
    if (!(t > 0.0f && t < 1.0f)) return false;
    *out = foot;
    return true;
}

} // namespace keeper_position_detail

namespace AI {

namespace kpo = keeper_position_detail;
using namespace keeper_shared;

// In the side frame his own goal lies at positive z. The change is a half turn about the centre,
// so the same call also leads back to the pitch frame, and out may be the very vector passed as
// point.
void GOALIE_toSideFrame(const MatchPlayer* keeper, const Vector3& point, Vector3* out) {
    if (KEEPER_ownGoalSign(keeper) < 0.0f)
        *out = Vector3{-point.x, point.y, -point.z};
    else
        *out = point;
}

// Mode 0 goes distance units from the start, mode 1 stops that far short of the end and mode 2
// goes that percentage of the way: for points 200 apart and a distance of 50, that is 50, 150 and
// 100. Nothing holds the result between the two points.
void GEOM_pointTowards(const Vector3& from, const Vector3& to, float distance, int mode,
                       Vector3* out) {
    const float dx = to.x - from.x, dz = to.z - from.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    float along = distance;
    if (mode == 2) along = len * distance / 100.0f;
    if (mode == 1) along = len - distance;
    if (len <= 0.0f) {
        *out = from;
        return;
    }
    *out = Vector3{from.x + dx / len * along, from.y, from.z + dz / len * along};
}

// Returns how far along a to b the foot lies, 0 at a and 1 at b, without limiting it, so callers
// test the range themselves. Height is ignored.
float GEOM_lineParameter(const Vector3& a, const Vector3& b, const Vector3& c, Vector3* foot) {
    const float lx = b.x - a.x, lz = b.z - a.z;
    const float len2 = lx * lx + lz * lz;
    if (!(len2 > 0.0f)) {
        if (foot) *foot = a;
        return 1.0f;
    }
    const float t = ((c.x - a.x) * lx + (c.z - a.z) * lz) / len2;
    if (foot) *foot = Vector3{a.x + t * lx, 0.0f, a.z + t * lz};
    return t;
}

// Tries the owner first, then the next player expected to touch the ball, then the ball alone with
// a null player, which looseBallLeftToHim relies on.
void GOALIE_findThreat(const MatchPlayer* keeper, KeeperThreat* out) {
    const BallState& ball = BALL_get();
    if (ball.owner) {
        *out = KeeperThreat{ball.owner, ball.position, 0};
        return;
    }
    const Vector3 K = keeper->body.position;
    float reference = headingTo(K, ball.position);
    const PathEvents ev = readPathEvents();
    bool high = ball.position.y > kpo::kDropHeight || BALL_getMaxHeight() > kpo::kDropHeight;
    const Vector3* drop = nullptr;
    if (high) {
        const int dropTick = BALL_getEventTick(0);
        drop = dropTick >= 0 ? BALL_getEventPos(0) : nullptr;
        const int outTicks = ev.outTick < 0 ? 0 : ev.outTick;
        // The drop tick counts from the launch and the out tick from now. With a drop at 40 and 15
        // ticks flown the ball lands in 25, before an out tick of 30, so the drop gives the
        // heading.
        if (drop && outTicks >= dropTick - ball.ticksSinceLaunch)
            reference = headingTo(K, *drop);
        else if (ev.outTick >= 0)
            reference = headingTo(K, ev.outPos);
    }
    if (KEEPER_isNextContactNear()) {
        MatchPlayer* who = KEEPER_getNextContactPlayer();
        const Vector3 at = KEEPER_getNextContactPoint();
        const int ticks = KEEPER_getNextContactTick() - MATCH_state().tick;
        // A contact point more than 135 degrees off the reference heading is not used as the
        // threat's place. The player is kept, but the place becomes where the ball comes down, or
        // the ball itself.
        if (GEOM_absAngleDiff(headingTo(K, at) - reference) <= kpo::kThreatAngle) {
            *out = KeeperThreat{who, at, ticks < 0 ? 0 : ticks};
            return;
        }
        Vector3 where = ball.position;
        if (drop && high)
            where = *drop;
        else if (ball.firstBounceTick >= 0)
            where = ball.firstBouncePoint;
        *out = KeeperThreat{who, where, 0};
        return;
    }
    *out = KeeperThreat{nullptr, ball.position, 0};
}

void GOALIE_anticipate(Vector3* out, const KeeperThreat& threat, const MatchPlayer* keeper,
                       int weight) {
    *out = threat.position;
    if (weight < 1) return;
    // Read for each keeper every step.
    static CachedFloatSetting maxPredictTime("MAX_BALL_PREDICT_TIME");
    static CachedIntSetting predictRange("BALL_PREDICT_RANGE");
    float t = maxPredictTime.Get();
    const float range = float(predictRange.Get()) * 16.0f;
    const float d = PLAYER_getDistanceToBall(keeper);
    if (range > 0.0f && d < range) t *= d / range;
    if (t > float(threat.ticks)) {
        const Vector3& v = BALL_get().velocity;
        // Only the time beyond the threat's own ticks is led. With a weight of 50, a time of 30
        // and 10 ticks, lead is 10 ticks of ball velocity, and each axis is then held to 8 units.
        const float lead = float(weight) * (t - float(threat.ticks)) * 0.01f;
        out->x += clampf(lead * v.x, -8.0f, 8.0f);
        out->z += clampf(lead * v.z, -8.0f, 8.0f);
    }
}

void GOALIE_positionOnLine(const KeeperThreat& threat, const MatchPlayer* keeper, float distance,
                           Vector3* out) {
    static CachedIntSetting targetAnticipation("TARGET_ANTICIPATION"),
        anchorAnticipation("ANCHOR_ANTICIPATION"), anchorWidth("ANCHOR_WIDTH");
    static CachedFloatSetting anchorMaxAngle("ANCHOR_MAX_BALL_ANGLE");
    Vector3 T, A;
    GOALIE_anticipate(&T, threat, keeper, targetAnticipation.Get());
    GOALIE_anticipate(&A, threat, keeper, anchorAnticipation.Get());
    GOALIE_toSideFrame(keeper, T, &T);
    GOALIE_toSideFrame(keeper, A, &A);
    const float hl = FIELD_get().halfLength;
    const float f = MATH_atan2(hl - A.z, std::fabs(A.x));
    const float offset = float(anchorWidth.Get()) * 8.0f;
    const float maxAngle = anchorMaxAngle.Get() / 360.0f;
    float x = offset;
    // Here f is 0.25 with the ball straight in front of goal, and the anchor slides to the middle
    // as f nears it. With a largest angle of 45 degrees (0.125) and the ball at 67.5 (0.1875) it
    // stands at half the offset. The test against 0.25 keeps the divisor above zero.
    if (f > maxAngle && maxAngle < 0.25f) x = (0.25f - f) * offset / (0.25f - maxAngle);
    if (A.x < 0.0f) x = -x;
    const Vector3 anchor{x, 0.0f, hl};
    Vector3 target;
    GEOM_pointTowards(anchor, T, distance, 0, &target);
    target.y = 0.0f;
    GOALIE_toSideFrame(keeper, target, out);
}

bool GOALIE_isInDeadZone(const Vector3& P) {
    const PitchGeometry& g = FIELD_get();
    if (!(std::fabs(P.x) > kpo::feet(kpo::gDeadZoneX))) return false;
    if (!(P.z < g.halfLength)) return false;
    // P must be in the side frame. The angle is measured from the line straight out of the goal,
    // so the zone is the wedge between the goal line and a line from the goal's centre to the
    // touchline, DEADZONE_Z feet out.
    const float a = MATH_atan2(std::fabs(P.x), g.halfLength - P.z);
    const float limit = 0.25f - MATH_atan2(kpo::feet(kpo::gDeadZoneZ), g.halfWidth);
    return a > limit;
}

bool GOALIE_isThreatClear(const MatchPlayer* player) {
    PlayerTeamAi& h = PLAYERS_teamAi();
    const float w = kpo::feet(kpo::gThreatWidth);
    const float own = h.threatFrontage(player, w);
    if (!(own > kpo::feet(kpo::gPrimaryThreatWidth))) return false;
    // A secondary width of 0 or less turns the neighbour test off.
    const float secondary = kpo::feet(kpo::gSecondaryThreatWidth);
    if (secondary > 0.0f && h.neighbourFrontage(player, w) > secondary) return false;
    return true;
}

int GOALIE_countNearGoal(int side, int end) {
    const PitchGeometry& g = FIELD_get();
    const TeamRecord& team = MATCH_team(side);
    int n = 0;
    for (int i = 0; i < team.count && i < 11; ++i) {
        const MatchPlayer* p = team.players[i];
        if (!p || p->role == 0 || p->offPitch) continue;
        const Vector3& at = p->body.position;
        const bool onEnd = end == 1 ? at.z > 0.0f : at.z < 0.0f;
        if (onEnd && std::fabs(at.x) <= 576.0f && std::fabs(at.z) >= g.halfLength - 480.0f) ++n;
    }
    return n;
}

int GOALIE_moveClassTo(const MatchPlayer* keeper, const Vector3& target) {
    if (groundDistance(keeper->body.position, target) <= 32.0f) return 1;
    float rel = headingTo(keeper->body.position, target) - keeper->body.facing;
    // Wraps the angle into 0 to 1: facing 0.9 and heading 0.1 give -0.8, which becomes 0.2 and
    // returns 4. The quarters meet at 45 degrees to either side of straight ahead, and 8 is
    // forwards.
    rel -= std::floor(rel);
    if (rel > 0.125f && rel <= 0.375f) return 4;
    if (rel > 0.375f && rel <= 0.625f) return 16;
    if (rel > 0.625f && rel <= 0.875f) return 2;
    return 8;
}

// Sets target in the pitch frame and returns a code for the kind of move. The third is that of the
// threat, not of the keeper, and only in the near third may he take the post, charge or close up
// to his line.
int GOALIE_choosePosition(const KeeperThreat& threat, MatchPlayer* keeper, Vector3* target) {
    const PitchGeometry& g = FIELD_get();
    const Vector3 K = keeper->body.position;
    Vector3 Ks, Hs;
    GOALIE_toSideFrame(keeper, K, &Ks);
    GOALIE_toSideFrame(keeper, threat.position, &Hs);
    const bool ownHalf = Ks.z > 0.0f;
    if (keeper->controller && ownHalf) {
        GOALIE_anticipate(target, threat, keeper, kpo::key(kpo::gTargetAnticipation));
        target->y = 0.0f;
        return 5;
    }
    const int third = kpo::thirdOf(Hs.z);
    float D = 0.0f;
    if (third == -1) {
        D = kpo::feet(kpo::gFarThirdLineDistance);
    } else if (third == 0) {
        D = kpo::feet(kpo::gMiddleThirdLineDistance);
    } else {
        if (GOALIE_isInDeadZone(Hs)) {
            const float x = (g.goalHalfWidth + 16.0f) * (Hs.x < 0.0f ? -1.0f : 1.0f);
            GOALIE_toSideFrame(keeper, Vector3{x, 0.0f, g.halfLength - 48.0f}, target);
            return 3;
        }
        const MatchPlayer* hp = threat.player;
        // A teammate due to play the ball without owning it yet is left to it, and no charge is
        // considered.
        const bool mateNotContesting = hp && hp->side == keeper->side && BALL_get().owner != hp;
        if (mateNotContesting) {
            D = kpo::feet(kpo::gNearThirdLineDistance);
        } else if ((hp || kpo::looseBallLeftToHim(threat)) &&
                   GOALIE_shouldCharge(keeper, Hs, threat)) {
            GOALIE_anticipate(target, threat, keeper, kpo::key(kpo::gTargetAnticipation));
            const Vector3& ball = BALL_get().position;
            // When the anticipated point lies within 10 degrees of his own direction as seen from
            // the ball, it is on the way to him, and he runs at the ball itself.
            if (GEOM_absAngleDiff(headingTo(ball, *target) - headingTo(ball, K)) <
                kpo::kChargeAngle)
                *target = ball;
            target->y = 0.0f;
            return 6;
        } else {
            const int end = KEEPER_ownEnd(keeper);
            const int opponents = GOALIE_countNearGoal(keeper->side ^ 1, end);
            const int mates = GOALIE_countNearGoal(keeper->side, end);
            const Vector3& ball = BALL_get().position;
            Vector3 bs;
            GOALIE_toSideFrame(keeper, ball, &bs);
            // Two or more opponents against at most one mate near the goal, with the ball close
            // in, keep him 48 units from his anchor instead of the set distance.
            if (opponents > 1 && mates <= 1 && KEEPER_isInOwnPenaltyArea(keeper, ball) &&
                bs.z > g.halfLength - 480.0f)
                D = 48.0f;
            else
                D = kpo::feet(kpo::gNearThirdLineDistance);
        }
    }
    Vector3 t;
    GOALIE_positionOnLine(threat, keeper, D, &t);
    Vector3 ts;
    GOALIE_toSideFrame(keeper, t, &ts);
    int code = 3;
    const bool ownOwns = kpo::teammateOwns(keeper);
    if (ts.z - Ks.z <= 480.0f) {
        if (!ownOwns && third != -1) {
            // More than 5 degrees off the line from threat to target, he first gets onto it by the
            // shortest way. With the threat at (0, 0), the target at (0, 100) and himself at (10,
            // 60), he is about 9 degrees off and goes to (0, 60).
            if (third == 1 &&
                GEOM_absAngleDiff(headingTo(Hs, ts) - headingTo(Hs, Ks)) > kpo::kFootAngle) {
                Vector3 foot;
                if (kpo::footBetween(Hs, ts, Ks, &foot)) ts = foot;
            }
            const float off = GEOM_absAngleDiff(keeper->body.facing - headingTo(Ks, ts));
            code = off >= 0.25f && keeper->body.speed > 0.75f ? 1 : 3;
        } else {
            code = groundDistance(Ks, ts) <= 48.0f ? 1 : 2;
        }
    } else if (ownOwns) {
        code = 4;
    } else {
        code = 3;
        if (third == 1 && ownHalf && FIELD_isInPenaltyArea(K) &&
            GEOM_absAngleDiff(headingTo(Hs, ts) - headingTo(Hs, Ks)) > kpo::kFootAngle) {
            Vector3 foot;
            if (kpo::footBetween(Hs, ts, Ks, &foot)) ts = foot;
        }
    }
    ts.y = 0.0f;
    GOALIE_toSideFrame(keeper, ts, target);
    return code;
}

// left must not exceed right, so the caller orders the two edges first.
float GOALIE_wallShadowX(float left, float right, float ballX) {
    const float hw = FIELD_get().goalHalfWidth;
    const bool coversLeft = left <= -hw && -hw <= right;
    const bool coversRight = left <= hw && hw <= right;
    // Half-way across the open part of the goal beside the shadow.
    const float besideLeft = (left - hw) * 0.5f, besideRight = (right + hw) * 0.5f;
    // With a half width of 60, a shadow from -80 to -20 covers the left post, and the middle of
    // the open part is (-20 + 60) / 2 = 20. A shadow over both posts, or clear of the goal, leaves
    // him in the centre.
    float x = 0.0f;
    if (coversLeft && coversRight)
        x = 0.0f;
    else if (coversLeft)
        x = besideRight;
    else if (coversRight || (right >= -hw && left <= hw))
        x = ballX >= 0.0f ? besideLeft : besideRight;
    return clampf(x, -hw / 3.0f, hw / 3.0f);
}

bool GOALIE_freeKickPosition(MatchPlayer* keeper, Vector3* target) {
    const MatchState& ms = MATCH_state();
    const PitchGeometry& g = FIELD_get();
    const Vector3 ball = BALL_get().position;
    Vector3 bs;
    GOALIE_toSideFrame(keeper, ball, &bs);
    // Anything but a direct free kick in his own half returns before target or his top speed is
    // touched.
    if (ms.phase != PHASE_FREE_KICK || !(bs.z > 0.0f) ||
        !SETPLAY_isDirectFreeKick(ms.restartPoint[0], ms.restartPoint[2], ms.restartSide))
        return false;
    keeper->body.maxSpeed = 7.5f;
    float x = 0.0f;
    const SetPlayState& sp = SETPLAY_state();
    if (sp.restartFlags & SETPLAY_RF_WALL) {
        // Where the lines from the ball past the wall's ends reach the goal line.
        float edge[2];
        int found = 0;
        for (const float* end : sp.wallEnds) {
            Vector3 es;
            GOALIE_toSideFrame(keeper, Vector3{end[0], 0.0f, end[2]}, &es);
            // A wall end level with or behind the ball gives no line to the goal, so fewer than
            // two edges are found and x stays 0.
            if (!(es.z > bs.z)) break;
            // From a ball at (0, 600) past an end at (30, 700) to a goal line at 800, t is 2 and
            // the edge is 60.
            const float t = (g.halfLength - bs.z) / (es.z - bs.z);
            edge[found++] = bs.x + t * (es.x - bs.x);
        }
        if (found == 2) {
            x = GOALIE_wallShadowX(std::fmin(edge[0], edge[1]), std::fmax(edge[0], edge[1]), bs.x);
        }
    }
    int inWall = 0;
    const TeamRecord& team = MATCH_team(keeper->side);
    for (int i = 0; i < team.count && i < 11; ++i)
        if (team.players[i] && team.players[i]->state == 44) ++inWall;
    // Five or more in the wall put him in the centre, whatever the shadow gave.
    if (inWall >= 5) x = 0.0f;
    Vector3 t;
    GEOM_pointTowards(Vector3{x, 0.0f, g.halfLength}, bs, 96.0f, 0, &t);
    t.y = 0.0f;
    GOALIE_toSideFrame(keeper, t, target);
    return true;
}

bool GOALIE_setPiecePosition(MatchPlayer* keeper, Vector3* target) {
    const MatchState& ms = MATCH_state();
    const PitchGeometry& g = FIELD_get();
    const Vector3 ball = BALL_get().position;
    Vector3 bs;
    GOALIE_toSideFrame(keeper, ball, &bs);
    if (ms.phase == PHASE_CORNER && bs.z > 0.0f) {
        // He stands on the far side of the goal's centre from the corner, 64 units off his line.
        const float x = bs.x > 0.0f ? -96.0f : 96.0f;
        GOALIE_toSideFrame(keeper, Vector3{x, 0.0f, g.halfLength - 64.0f}, target);
        return true;
    }
    return GOALIE_freeKickPosition(keeper, target);
}

} // namespace AI
