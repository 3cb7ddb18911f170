/*
 * Places a first touch by fixing its direction first and its distance second. The direction comes
 * from a narrow sweep around the default heading that looks for a gap between nearby opponents.
 * Distances along it are then tried in steps of 48, each filtered by ball speed and scored as a
 * through pass to the player himself. Fixed distances and times stand in when no step scores, and
 * a long touch replaces distance, time and rating at the end. Angles are in turns, and nothing is
 * kept between calls.
 */
#include "teamai/pass/first_touch.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/interception.h"
#include "match/match_player.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "teamai/ai_geometry.h"
#include "teamai/pass/clearance.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/reach/reach.h"
#include "teamai/team_records.h"

namespace first_touch_detail {

int opponentSide(const AI::MatchPlayer* p) {
    return p->side == 1 ? 0 : 1;
}

} // namespace first_touch_detail

namespace AI {

namespace ftd = first_touch_detail;

float TOUCH_findClearDirection(const MatchPlayer* player, const Vector3& origin, float base,
                               float lo, float hi, float preferred, float* outClearance) {
    // The array holds 11 entries while the loop below runs to TEAM_MAX_PLAYERS, so that constant
    // must not exceed 11.
    struct Near {
        float distance, bearing, radius;
    } opponents[11];
    int n = 0;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* o = TEAM_playerAt(ftd::opponentSide(player), i);
        if (!o) continue;
        // The floor of 64 caps an opponent's angular half-width at atan(1), an eighth of a turn;
        // at distance 384 it is about 0.026. The factor 0.15915494 is 1/(2 pi), which turns
        // radians into turns.
        const float d = std::max(PASS_planarDistance(origin, o->body.position), 64.0f);
        opponents[n++] =
            Near{d, PASS_bearing(origin, o->body.position), std::atan(64.0f / d) * 0.15915494f};
    }
    *outClearance = 0.0f;
    float best = 0.0f, result = 0.0f;
    if (lo > hi) return 0.0f;
    // Whole steps of 1/360 turn keep the sweep free of accumulated rounding.
    const int steps = int(std::floor((hi - lo) * 360.0f + 1e-4f));
    for (int k = 0; k <= steps; ++k) {
        const float dir = base + lo + float(k) / 360.0f;
        // Clearance stays 1 when no opponent is within 384 units and an eighth of a turn;
        // otherwise it is the smallest gap to an opponent's edge, at most 0.125.
        float clearance = 1.0f;
        for (int i = 0; i < n; ++i) {
            if (opponents[i].distance > 384.0f) continue;
            const float off = std::fabs(GEOM_wrapTurns(dir - opponents[i].bearing));
            if (off > 0.125f) continue;
            clearance = std::min(clearance, std::max(0.0f, off - opponents[i].radius));
        }
        // The preference adds between 0.005 and 0.01, so it decides only between nearly equal
        // clearances. It is also enough to select a direction whose clearance is 0, which is why
        // the caller tests the clearance and not the angle.
        const float score = clearance + 0.01f * (1.0f - std::fabs(GEOM_wrapTurns(dir - preferred)));
        if (score > best) {
            best = score;
            result = dir;
            *outClearance = clearance;
        }
    }
    return result;
}

// Needs target and receiverTime set beforehand, because the opponents' times are compared with
// receiverTime. The three opponent scores start at 1 and can only be lowered.
void TOUCH_evaluatePoint(const MatchPlayer* player, const Vector3& ball, PassTargetCandidate* c) {
    const Vector3& T = c->target;
    const float AT = c->receiverTime;
    c->usable = true;
    c->open = c->intercept = c->contest = 1.0f;
    const float sign = TEAM_attackSign(TEAM_of(player));
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* o = TEAM_playerAt(ftd::opponentSide(player), i);
        if (!o) continue;
        // The race to the target starts from where the opponent will be in 8 ticks; the open and
        // contest scores below use his present position.
        const Vector3 P =
            PASS_pointAt(o->body.position, o->body.speed * 8.0f, PLAYER_travelHeading(o));
        const float d = PASS_planarDistance(P, T);
        float time;
        if (d > 12000.0f)
            time = d / 8.5f;
        else if (d < 64.0f)
            time = 0.0f;
        else if (d < 96.0f)
            time = 6.0f;
        else
            time = PLAYER_estimateReachTime(PLAYER_interceptRunner(o), d - 64.0f,
                                            PASS_bearing(P, T), 9.0f);
        // An opponent arriving together with the player gives 1 - 20/50 = 0.6; one 30 ticks
        // earlier gives 0, one 20 ticks later leaves 1.
        c->intercept = std::min(c->intercept, PASS_rampScore(AT, time, 30.0f, 20.0f));
        const Vector3& op = o->body.position;
        if (sign > 0.0f ? op.z > T.z : op.z < T.z)
            c->open -= PASS_openPenalty(std::fabs(op.x - T.x), std::fabs(op.z - T.z), 128.0f,
                                        192.0f, 192.0f, 288.0f);
        // Only opponents beside the ball's path count here. The ball is taken to move evenly, so
        // with t = 0.5 and AT = 40 it passes C at tick 20.
        float t = 0.0f, dist = 0.0f;
        GEOM_projectOnLine(ball, T, op, &t, &dist);
        if (t >= 0.0f && t <= 1.0f) {
            const Vector3 C{ball.x + t * (T.x - ball.x), 0.0f, ball.z + t * (T.z - ball.z)};
            c->contest = std::min(
                c->contest,
                PASS_rampScore(t * AT,
                               PASS_estimateOpponentTimeAhead(o, C, 9.0f, 8.0f, 2, 1000) + 2.0f,
                               30.0f, 10.0f));
        }
    }
    c->open = std::max(c->open, 0.0f);
    c->intercept = std::max(c->intercept, 0.0f);
    c->contest = std::max(c->contest, 0.0f);
    const PitchGeometry& f = FIELD_get();
    const float g =
        std::fabs(GEOM_wrapTurns(PASS_bearing(player->body.position, T) -
                                 PASS_bearing(T, Vector3{0.0f, 0.0f, sign * f.halfLength})));
    // Full marks for running on straight at the goal centre, none from a sixth of a turn: g = 1/12
    // gives 0.5.
    const float goalAim = g < 1.0f / 6.0f ? 1.0f - 6.0f * g : 0.0f;
    const float gap = std::fabs((f.halfLength - 576.0f) - std::fabs(T.z));
    const float depth = gap < 864.0f ? 1.0f - gap / 864.0f : 0.0f;
    const float z = player->body.position.z;
    const bool attackingThird = sign > 0.0f ? z >= f.halfLength / 3.0f : z < -f.halfLength / 3.0f;
    // Wide in the attacking third the goal angle is left out, so a touch down the wing is not
    // marked down for not pointing at goal.
    if (std::fabs(ball.x) > f.halfWidth - 960.0f && attackingThird)
        c->position = depth;
    else
        c->position = (depth + goalAim) / 2.0f;
}

// Rates a push by how far it goes and how well it follows the facing; the highest result is 4 *
// 1.5 = 6.
float TOUCH_rateForwardPush(float angle, float r) {
    const float a = std::fabs(angle);
    if (a > 0.444444f) return 0.0f;
    const float e = a < 1.0f / 24.0f ? 1.5f : 1.0f;
    if (r < 192.0f) return 0.0f;
    if (r < 384.0f) return 1.5f * e;
    if (r < 768.0f) return 3.0f * e;
    return 4.0f * e;
}

FirstTouchChoice TOUCH_chooseFirstTouch(const MatchPlayer* player, float wanted, float fallback,
                                        float delayTicks, const Vector3& meetPoint,
                                        float startSpeed, bool longTouch) {
    const Vector3& pos = player->body.position;
    const Vector3 ball = BALL_get().position;
    const float D = PASS_planarDistance(pos, meetPoint);
    float tol = 7.0f / 240.0f, dMin = 240.0f + D, dMax = 480.0f;
    bool behind = false;
    // A meeting point more than 75 degrees off his facing allows only touches ending 192 to 240
    // past it, with a tighter 5 degree sweep.
    if (std::fabs(GEOM_wrapTurns(player->body.facing - PASS_bearing(pos, meetPoint))) > 0.208333f) {
        behind = true;
        dMin = D + 192.0f;
        dMax = D + 240.0f;
        tol = 1.0f / 72.0f;
    }
    // Sweeps only from the default heading back towards the wanted one, or to both sides when they
    // differ by less than tol.
    const float w = GEOM_wrapTurns(fallback - wanted);
    float lo = 0.0f, hi = tol;
    if (std::fabs(w) < tol) {
        lo = -tol;
    } else if (w > 0.0f) {
        lo = -tol;
        hi = 0.0f;
    }
    float clearance = 0.0f;
    float dir = TOUCH_findClearDirection(player, ball, fallback, lo, hi, wanted, &clearance);
    if (clearance == 0.0f) dir = fallback;
    FirstTouchChoice out{dir, 0.0f, 0.0f, 0.0f};
    PassTargetCandidate best{};
    float bestScore = 0.0f;
    bool found = false;
    const float top = PASS_topSpeed(player);
    // With D = 0 this tries 240 to 480, six distances; with D above 240 the range is empty and the
    // fixed values below apply.
    for (int k = 0; dMin + 48.0f * float(k) <= dMax; ++k) {
        const float dist = dMin + 48.0f * float(k);
        PassTargetCandidate c{};
        const float t = MOVE_timeToCover(startSpeed, dist - D - 32.0f, top) + delayTicks;
        c.target = PASS_pointAt(ball, dist, dir);
        c.receiverTime = t;
        const float speed = t > 0.0f ? dist / t : 1e9f;
        // The ball must average 5 to 15 units a tick: 240 in 30 ticks is 8 and passes, 240 in 60
        // is 4 and fails. A time of 0 gives 1e9 and fails too.
        if (!(speed >= 5.0f && speed <= 15.0f)) continue;
        TOUCH_evaluatePoint(player, ball, &c);
        const float score = 0.2f * (c.intercept + c.position) + 0.3f * c.open + 0.4f * c.contest;
        if (score > bestScore) {
            bestScore = score;
            best = c;
            found = true;
        }
    }
    if (found) {
        out.distance = PASS_planarDistance(best.target, ball);
        out.ticks = best.receiverTime;
    } else if (behind) {
        out.distance = D + 144.0f;
        out.ticks = delayTicks;
    } else {
        out.distance = 192.0f;
        out.ticks = 20.0f;
    }
    out.rating =
        TOUCH_rateForwardPush(GEOM_wrapTurns(player->body.facing - out.direction), out.distance);
    // Runs last so that it overrides the search; only the direction found above survives.
    if (longTouch) {
        out.distance = 384.0f;
        out.ticks = 60.0f;
        out.rating = 7.5f;
    }
    return out;
}

} // namespace AI
