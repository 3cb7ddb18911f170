/*
 * Finds a receiver and a target point for a CPU pass, and scores how free a passing lane is. The
 * search settles on one team-mate, builds lead points for him, takes the first that passes the
 * reachability check and otherwise compares the gaps between opponents. The gap and openness
 * scores read opponents' headings from the shared CPU survey, so they hold only if that survey was
 * taken from where the pass starts; PASS_laneOpenness measures from the player's own position
 * instead.
 */
#include "teamai/pass/cpu_pass_search.h"

#include <algorithm>
#include <cmath>

#include "match/match_player.h"
#include "platform/maths.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/position/run_helpers.h"
#include "teamai/reach/reach.h"
#include "teamai/team_records.h"

namespace cpu_pass_search_detail {

int opponentSide(const AI::MatchPlayer* p) {
    // A null player gets side 1.
    return p && p->side == 1 ? 0 : 1;
}

} // namespace cpu_pass_search_detail

namespace AI {

namespace cpsd = cpu_pass_search_detail;

float PLAYER_estimateArrivalTicks(const MatchPlayer* player, const Vector3& point) {
    if (!player) return 0.0f;
    const Vector3 v = PLAYER_velocity(player);
    const Vector3 from{player->body.position.x + 30.0f * v.x, 0.0f,
                       player->body.position.z + 30.0f * v.z};
    // The assumed pace lies halfway between 7 and his top speed, and 10 ticks are added on top.
    // With a top speed of 9 the rate is 8, so a distance of 400 takes 400 / 8 + 10 = 60 ticks.
    const float rate = (PASS_topSpeed(player) - 7.0f) / 2.0f + 7.0f;
    return PASS_planarDistance(from, point) / rate + 10.0f;
}

float PASS_scoreLaneGap(const MatchPlayer* passer, const MatchPlayer* receiver,
                        const Vector3& point) {
    const float b = PASS_bearing(passer->body.position, point);
    float above = 1.0f / 6.0f, below = -1.0f / 6.0f;
    const CpuSurvey& s = CPU_survey();
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        if (!TEAM_playerAt(cpsd::opponentSide(passer), i)) continue;
        const float o = GEOM_wrapTurns(s.opponentsNow[i].heading - b);
        // An opponent exactly on the line counts here with 0 and brings the whole score to 0.
        if (o >= 0.0f && o < above) above = o;
        if (o < 0.0f && o > below) below = o;
    }
    const float d = PASS_planarDistance(passer->body.position, receiver->body.position);
    if (d <= 0.0f) return 0.0f;
    // Opponents 0.05 turn away on one side and 0.1 on the other, with the receiver 300 away, give
    // 0.05 / 300 * 600 = 0.1.
    return std::min(above, std::fabs(below)) / d * 600.0f;
}

float PASS_scoreLaneOpenness(const Vector3& from, const Vector3& to, float ticks,
                             const MatchPlayer* player, float angleCap, bool allowLate) {
    MatchPlayer* nearest =
        TEAM_findNearestToPoint(to, MATCH_team(cpsd::opponentSide(player)), ROLE_NONE, nullptr);
    float m = 1.0f;
    if (nearest) {
        const float margin = PLAYER_estimateArrivalTicks(nearest, to) - ticks;
        if (margin < 0.0f && !allowLate) return 0.0f;
        // A margin of 30 ticks or more counts in full, 15 as 0.5. With allowLate a negative margin
        // passes through and lowers the score.
        m = std::min(margin, 30.0f) / 30.0f;
    }
    const float d = PASS_bearing(from, to);
    const float e = PASS_planarDistance(from, to);
    float a = angleCap;
    const CpuSurvey& s = CPU_survey();
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        if (!TEAM_playerAt(cpsd::opponentSide(player), i)) continue;
        // Opponents 160 or more beyond the target's distance do not narrow the lane.
        if (s.opponentsNow[i].distance < e + 160.0f)
            a = std::min(a, std::fabs(GEOM_wrapTurns(s.opponentsNow[i].heading - d)));
    }
    // With angleCap 0.1, a free angle of 0.05 and m = 0.5 the score is 0.35 + 0.15 = 0.5. A cap of
    // 0 drops the angle part, which avoids dividing by it.
    return angleCap > 0.0f ? 0.7f * a / angleCap + 0.3f * m : 0.3f * m;
}

MatchPlayer* PASS_findCpuPassTarget(const MatchPlayer* passer, MatchPlayer* fallbackReceiver,
                                    float halfAngle, float direction, float tolerance,
                                    float ballSpeed, Vector3* inOutTarget, float* inOutTicks) {
    if (!passer) return fallbackReceiver;
    // Rolled once per search: the same outcome goes into each reachability check and decides
    // whether the gap comparison may run.
    const bool poor = PASS_rollCpuPoorPass(passer);
    const Vector3 P = *inOutTarget;
    // The team-mate inside the cone nearest the reference point (the first of equal keys).
    MatchPlayer* mate = nullptr;
    int bestKey = 0;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        MatchPlayer* m = TEAM_playerAt(passer->side, i);
        if (!m || m == passer) continue;
        float angle = 0.0f;
        // The team-mate may stand in a cone twice as wide as the one his lead points must lie in.
        if (!PLAYER_isPointWithinAngle(passer, m->body.position, 2.0f * halfAngle, direction,
                                       &angle))
            continue;
        // The fraction is dropped, so team-mates 100.2 and 100.9 away tie and the lower slot wins.
        const int key = -int(PASS_planarDistance(P, m->body.position));
        if (!mate || key > bestKey) {
            mate = m;
            bestKey = key;
        }
    }
    if (!mate) return fallbackReceiver;
    Vector3 points[9];
    CPU_buildLeadPoints(passer, mate, ballSpeed, points);
    MatchPlayer* chosen = nullptr;
    Vector3 target = P;
    float ticks = *inOutTicks;
    for (const Vector3& q : points) {
        float angle = 0.0f;
        if (!PLAYER_isPointWithinAngle(passer, q, halfAngle, direction, &angle)) continue;
        float t = 0.0f;
        if (CPU_isLeadPointReachable(passer, mate, q, int(ballSpeed - tolerance),
                                     ballSpeed + tolerance, &t, poor)) {
            chosen = mate;
            target = q;
            ticks = t;
            break;
        }
    }
    // A poor pass skips this and ends with the fallback receiver. Because best starts below 0, a
    // point scoring 0 can still be chosen; ticks keeps the value the caller passed in.
    if (!chosen && !poor) {
        float best = -1.0f;
        for (const Vector3& q : points) {
            float angle = 0.0f;
            if (!PLAYER_isPointWithinAngle(passer, q, halfAngle, direction, &angle)) continue;
            const float s = PASS_scoreLaneGap(passer, mate, q);
            if (s > best) {
                best = s;
                chosen = mate;
                target = q;
            }
        }
    }
    // Returning the fallback leaves the caller's target and ticks unchanged.
    if (!chosen) return fallbackReceiver;
    target.y = 0.0f;
    *inOutTarget = target;
    *inOutTicks = ticks;
    return chosen;
}

} // namespace AI

namespace AI {

float PASS_laneOpenness(const MatchPlayer* player, float direction) {
    float v = 1.0f;
    const Vector3& p = player->body.position;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* o = TEAM_playerAt(cpsd::opponentSide(player), i);
        if (!o) continue;
        const Vector3& q = o->body.position;
        if (GEOM_approxLength2D(q.x - p.x, q.z - p.z) >= 400.0f) continue;
        // An opponent 1/6 turn off the direction takes away 0.5, while one 1/3 turn off, behind
        // the player, gives 0.5 back. The clamp waits until all are summed, so their order does
        // not matter.
        v -= MATH_cos(std::fabs(GEOM_wrapTurns(PASS_bearing(p, q) - direction)));
    }
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace AI
