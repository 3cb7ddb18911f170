// Receiver selection for smart and through passes: one row of scores per team-mate, with the
// team-mates who cannot receive excluded, then a weighted argmax.
#include <cmath>

#include "match/match_player.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "system/settings_database.h"
#include "teamai/ai_geometry.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/team_records.h"

namespace pass_select_detail {

// The settings are looked up again on each call, so nothing read through this helper or the two
// below it is cached here.
float key(const char* name) {
    return SettingsDatabase::Instance().GetFloat(name);
}
// Distance settings count 16 pitch units each, so a stored 10 becomes 160.
float feet(const char* name) {
    return key(name) * 16.0f;
}
// Angle settings are stored in degrees and compared as turns, so 90 becomes 0.25.
float degrees(const char* name) {
    return key(name) / 360.0f;
}

// Sides are numbered 0 and 1; a value other than 1 is answered with 1.
int opponentSide(const AI::MatchPlayer* p) {
    return p->side == 1 ? 0 : 1;
}

// Opponent strictly ahead of a point in the attacking direction of the given sign.
bool aheadOf(float oz, float z, float sign) {
    // Both tests are strict, so an opponent exactly level with the point is not ahead for either
    // sign.
    return sign > 0.0f ? oz > z : oz < z;
}

// Both builders clear first, even for a null passer, so callers can pass an uninitialised array. A
// cleared row is not excluded, which is why readers also test that the roster place is filled.
void clearRows(AI::PassCriteriaRow rows[11]) {
    for (int i = 0; i < 11; ++i)
        rows[i] = AI::PassCriteriaRow{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false};
}

// The exclusions both scorings share.
void markExclusions(const AI::MatchPlayer* passer, AI::PassCriteriaRow rows[11]) {
    // The rows are fixed at eleven and indexed by roster place, so TEAM_MAX_PLAYERS must not
    // exceed 11. Empty places are skipped and keep their cleared flag.
    for (int i = 0; i < AI::TEAM_MAX_PLAYERS; ++i) {
        const AI::MatchPlayer* m = AI::TEAM_playerAt(passer->side, i);
        if (!m) continue;
        const int s = m->state;
        bool out = m == passer || s == 6 || s == 7 || s == 33 || s == 36 || s == 44;
        // These two states exclude a player only while his animation still has long to run. The
        // tick count is truncated, so 8.9 ticks left reads as 8 and keeps him in, while 9 puts him
        // out.
        if ((s == 29 || s == 34) && AI::PLAYER_getAnimTicksLeft(m) > 8) out = true;
        rows[i].excluded = out;
    }
}

// Free, open and block of the team-mates still in, against the opposing on-pitch list.
void scoreSpace(const AI::MatchPlayer* passer, AI::PassCriteriaRow rows[11], float freeLv0,
                float freeLv1, float openX0, float openZ0, float openX1, float openZ1,
                float blockRadius, bool blockByDistance) {
    // This runs after the exclusions are settled, because rows already out are skipped and keep
    // zero in these three scores. Each score starts at 1 and loses a share for each opponent who
    // matters to it.
    const float sign = AI::TEAM_attackSign(AI::TEAM_of(passer));
    const Vector3& pp = passer->body.position;
    for (int i = 0; i < AI::TEAM_MAX_PLAYERS; ++i) {
        const AI::MatchPlayer* m = AI::TEAM_playerAt(passer->side, i);
        if (!m || rows[i].excluded) continue;
        const Vector3& mp = m->body.position;
        float freeScore = 1.0f, open = 1.0f, block = 1.0f;
        // With blockByDistance the lane is a fifth of the pass length, so a 500 unit pass is
        // threatened within 100 units and blockRadius is ignored.
        const float radius = blockByDistance ? 0.2f * AI::PASS_planarDistance(pp, mp) : blockRadius;
        for (int j = 0; j < AI::TEAM_MAX_PLAYERS; ++j) {
            const AI::MatchPlayer* o = AI::TEAM_playerAt(opponentSide(passer), j);
            if (!o) continue;
            const Vector3& op = o->body.position;
            const float ex = std::fabs(op.x - mp.x), ez = std::fabs(op.z - mp.z);
            // The same limit serves for x and z, so these boxes are square, and opponents on every
            // side count. One opponent in the near box and another in the far box leave 1 - 0.5 -
            // 0.1 = 0.4.
            freeScore -= AI::PASS_openPenalty(ex, ez, freeLv0, freeLv0, freeLv1, freeLv1);
            if (aheadOf(op.z, mp.z, sign))
                open -= AI::PASS_openPenalty(ex, ez, openX0, openZ0, openX1, openZ1);
            float t = 0.0f, d = 0.0f;
            // Only opponents alongside the segment from passer to team-mate count, with t from 0
            // to 1. The loss grows as they near the line: at d = 30 with a radius of 100 the score
            // drops by 0.7. The test for a positive radius guards the division.
            AI::GEOM_projectOnLine(pp, mp, op, &t, &d);
            if (t >= 0.0f && t <= 1.0f && d < radius && radius > 0.0f) block -= 1.0f - d / radius;
        }
        // Several opponents can push a sum below zero, as three in the near box give 1 - 1.5 =
        // -0.5, so each score is floored at 0 before it is weighted.
        rows[i].free = freeScore < 0.0f ? 0.0f : freeScore;
        rows[i].open = open < 0.0f ? 0.0f : open;
        rows[i].block = block < 0.0f ? 0.0f : block;
    }
}

} // namespace pass_select_detail

namespace AI {

namespace pseld = pass_select_detail;

// The initialiser is positional, so the keys must stay in the struct's order: angle, distance,
// open, free, block. A swapped pair would still compile.
PassScoreWeights PASS_smartWeights() {
    return PassScoreWeights{
        pseld::key("SMARTPASS_ANGLE_SCORE_WEIGHT"), pseld::key("SMARTPASS_DIST_SCORE_WEIGHT"),
        pseld::key("SMARTPASS_OPEN_SCORE_WEIGHT"), pseld::key("SMARTPASS_FREE_SCORE_WEIGHT"),
        pseld::key("SMARTPASS_BLOCK_SCORE_WEIGHT")};
}

// The same positional order applies here as for the smart weights.
PassScoreWeights PASS_throughWeights() {
    return PassScoreWeights{
        pseld::key("THROUGHPASS_ANGLE_SCORE_WEIGHT"), pseld::key("THROUGHPASS_DIST_SCORE_WEIGHT"),
        pseld::key("THROUGHPASS_OPEN_SCORE_WEIGHT"), pseld::key("THROUGHPASS_FREE_SCORE_WEIGHT"),
        pseld::key("THROUGHPASS_BLOCK_SCORE_WEIGHT")};
}

// The range test is written as a negation so that a NaN also gives 0. The cast then drops the
// fraction.
int PLAYER_getAnimTicksLeft(const MatchPlayer* player) {
    if (!player) return 0;
    const float left = player->body.clipRemaining;
    if (!(left >= 0.0f && left < 1000.0f)) return 0;
    return int(left);
}

bool GEOM_isAngleBetween(float a, float b, float c) {
    const float span = std::fabs(GEOM_wrapTurns(c - b));
    return std::fabs(GEOM_wrapTurns(b - a)) <= span && std::fabs(GEOM_wrapTurns(c - a)) <= span;
}

namespace {
bool pointsAtGoalArea(const MatchPlayer* player, float direction, float goalZ) {
    const Vector3& p = player->body.position;
    const float left = PASS_bearing(p, Vector3{480.0f, 0.0f, goalZ});
    const float right = PASS_bearing(p, Vector3{-480.0f, 0.0f, goalZ});
    return GEOM_isAngleBetween(direction, left, right);
}
} // namespace

// The two goals lie at opposite z, so the goal attacked is the own goal's z negated.
bool FIELD_dirPointsAtTargetGoalArea(const MatchPlayer* player, float direction) {
    return pointsAtGoalArea(player, direction, -TEAM_ownGoalZ(TEAM_of(player)));
}

bool FIELD_dirPointsAtOwnGoalArea(const MatchPlayer* player, float direction) {
    return pointsAtGoalArea(player, direction, TEAM_ownGoalZ(TEAM_of(player)));
}

// The tests apply to different things: the penalty area test uses the given position, while the
// keeper comparison and the stick direction use the passer's own position.
bool PASS_isAimingIntoGoalArea(const MatchPlayer* passer, const Vector3& position,
                               float stickDirection) {
    const TeamRecord& team = TEAM_of(passer);
    const MatchPlayer* keeper = TEAM_playerAt(pseld::opponentSide(passer), 0);
    // A passer closer to the halfway line than the opponents' player in roster place 0 does not
    // count as aiming in. Absolute z lets one test serve both ends.
    if (keeper && std::fabs(passer->body.position.z) < std::fabs(keeper->body.position.z))
        return false;
    const int end = TEAM_attackSign(team) > 0.0f ? 1 : 0;
    if (!FIELD_isInPenaltyAreaOf(end, position)) return false;
    return FIELD_dirPointsAtTargetGoalArea(passer, stickDirection);
}

// The steps depend on their order: exclusions, then the angle filter, then the range limit, and
// only then the distance and space scores for those still in. A null passer leaves all rows
// cleared.
void PASS_buildSmartCriteria(const MatchPlayer* passer, float stickDirection,
                             PassCriteriaRow rows[11]) {
    pseld::clearRows(rows);
    if (!passer) return;
    pseld::markExclusions(passer, rows);
    const Vector3& pp = passer->body.position;
    float bearing[11] = {}, distance[11] = {};
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i)
        if (const MatchPlayer* m = TEAM_playerAt(passer->side, i)) {
            bearing[i] = PASS_bearing(pp, m->body.position);
            distance[i] = PASS_planarDistance(pp, m->body.position);
        }
    const float perfect = pseld::degrees("SMARTPASS_PERFECT_AMING_ANGLE");
    float acceptable[3] = {pseld::degrees("SMARTPASS_ACCEPTABLE_AMING_ANGLE_LV0"),
                           pseld::degrees("SMARTPASS_ACCEPTABLE_AMING_ANGLE_LV1"),
                           pseld::degrees("SMARTPASS_ACCEPTABLE_AMING_ANGLE_LV2")};
    const float sideline = pseld::feet("SMARTPASS_SAFE_DIST_TO_SIDELINE");
    const float endline = pseld::feet("SMARTPASS_SAFE_DIST_TO_ENDLINE");
    const PitchGeometry& f = FIELD_get();
    int levels = 3;
    // Near a sideline or end line the widest angle level is dropped, so a stick pointed off the
    // pitch is less likely to pick someone far from its direction.
    if (std::fabs(pp.x) > f.halfWidth - sideline || std::fabs(pp.z) > f.halfLength - endline)
        levels = 2;
    // Aiming into the goal area overrides the sideline rule: there is a single level, a twelfth of
    // a turn or 30 degrees, in place of the configured one.
    if (PASS_isAimingIntoGoalArea(passer, pp, stickDirection)) {
        levels = 1;
        acceptable[0] = 1.0f / 12.0f;
    }
    bool passed[11] = {};
    // The cone widens only while nobody has passed, so a team-mate in a narrow cone shuts out
    // those who fit only a wider one. Angle scores and passed flags are rewritten at each level,
    // so the last level tried decides both.
    for (int level = 0; level < levels; ++level) {
        bool any = false;
        for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
            passed[i] = false;
            if (!TEAM_playerAt(passer->side, i) || rows[i].excluded) {
                rows[i].angle = 0.0f;
                continue;
            }
            // Wrapping the difference keeps headings on both sides of the seam close: 0.45 against
            // -0.45 is 0.1 of a turn, not 0.9.
            const float d = std::fabs(GEOM_wrapTurns(bearing[i] - stickDirection));
            if (d < perfect) {
                rows[i].angle = 1.0f;
            } else if (d < acceptable[level]) {
                // The score does not fall to 0 at the cone's edge but to perfect / acceptable.
                // With perfect 0.02 and acceptable 0.1, d = 0.06 scores 0.6 and the edge 0.2.
                rows[i].angle = 1.0f - (d - perfect) / acceptable[level];
            } else {
                rows[i].angle = 0.0f;
                continue;
            }
            passed[i] = true;
            any = true;
        }
        if (any) break;
    }
    const float far = pseld::feet("SMARTPASS_ASSIST_DIST_FAR");
    // This also marks empty places as excluded, since they never pass.
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i)
        if (!passed[i] || distance[i] > far) rows[i].excluded = true;
    // Nearest first (exchange sort, swapping only when strictly farther).
    int order[11];
    int n = 0;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i)
        if (TEAM_playerAt(passer->side, i) && !rows[i].excluded) order[n++] = i;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            if (distance[order[a]] > distance[order[b]]) {
                const int t = order[a];
                order[a] = order[b];
                order[b] = t;
            }
    // The score climbs to 0.8 just short of the ideal band, is 1 within it, then falls to 0 at the
    // far limit. With idealNear 400, d = 200 scores 0.4. The conditional divisions cover a zero
    // near limit and a far limit not above idealFar.
    const float idealNear = pseld::feet("SMARTPASS_ASSIST_IDEAL_DIST_NEAR");
    const float idealFar = pseld::feet("SMARTPASS_ASSIST_IDEAL_DIST_FAR");
    for (int m = 0; m < n; ++m) {
        const int i = order[m];
        const float d = distance[i];
        float score;
        if (d < idealNear)
            score = idealNear > 0.0f ? 0.8f * d / idealNear : 0.0f;
        else if (d <= idealFar)
            score = 1.0f;
        else
            score = far > idealFar ? (far - d) / (far - idealFar) : 0.0f;
        for (int k = 0; k + 2 <= m; ++k)
            if (std::fabs(GEOM_wrapTurns(bearing[order[k]] - bearing[i])) < 1.0f / 36.0f)
                score -= 0.2f;
        rows[i].distance = score;
    }
    pseld::scoreSpace(passer, rows, pseld::feet("SMARTPASS_FREE_CRITERION_DIST_LV0"),
                      pseld::feet("SMARTPASS_FREE_CRITERION_DIST_LV1"),
                      pseld::feet("SMARTPASS_OPEN_CRITERION_DIST_X_LV0"),
                      pseld::feet("SMARTPASS_OPEN_CRITERION_DIST_Z_LV0"),
                      pseld::feet("SMARTPASS_OPEN_CRITERION_DIST_X_LV1"),
                      pseld::feet("SMARTPASS_OPEN_CRITERION_DIST_Z_LV1"),
                      pseld::feet("SMARTPASS_BLOCK_CRITERION_DIST"), false);
}

void PASS_buildThroughCriteria(const MatchPlayer* passer, float stickDirection,
                               PassCriteriaRow rows[11]) {
    pseld::clearRows(rows);
    if (!passer) return;
    const float sign = TEAM_attackSign(TEAM_of(passer));
    // Headings are turns, so attacking towards positive z is 0 and towards negative z is half a
    // turn. The stick counts as sideways when more than 45 degrees off that.
    const float attackHeading = sign > 0.0f ? 0.0f : -0.5f;
    const bool sideways = std::fabs(GEOM_wrapTurns(stickDirection - attackHeading)) > 0.125f;
    pseld::markExclusions(passer, rows);
    const Vector3& pp = passer->body.position;
    float distance[11] = {}, offset[11] = {}, measure[11] = {};
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* m = TEAM_playerAt(passer->side, i);
        if (!m) continue;
        const Vector3& mp = m->body.position;
        const float ex = std::fabs(mp.x - pp.x), ez = std::fabs(mp.z - pp.z);
        distance[i] = PASS_planarDistance(pp, mp);
        Vector3 aim = mp;
        // For a sideways stick, a team-mate closer than 640 units is judged by a point 160 units
        // ahead of him in the attacking direction. Only his angle uses this point; his distance is
        // still taken from where he stands.
        if (sideways && distance[i] < 640.0f) aim.z += sign * 160.0f;
        offset[i] = GEOM_wrapTurns(PASS_bearing(pp, aim) - stickDirection);
        // This measure counts ground gained along the pitch more than ground across it. A
        // team-mate 400 units straight ahead measures 400, while one 400 units straight across
        // measures (200 + 400) / 2 = 300.
        measure[i] = (0.5f * ex + distance[i] + ez) / 2.0f;
    }
    // These are the smart pass's keys, so tuning them changes both kinds of pass.
    const float acceptable[3] = {pseld::degrees("SMARTPASS_ACCEPTABLE_AMING_ANGLE_LV0"),
                                 pseld::degrees("SMARTPASS_ACCEPTABLE_AMING_ANGLE_LV1"),
                                 pseld::degrees("SMARTPASS_ACCEPTABLE_AMING_ANGLE_LV2")};
    bool passed[11] = {};
    for (int level = 0; level < 3; ++level) {
        bool any = false;
        for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
            passed[i] = false;
            rows[i].angle = 0.0f;
            if (!TEAM_playerAt(passer->side, i) || rows[i].excluded) continue;
            const float d = std::fabs(offset[i]);
            if (d < acceptable[level]) {
                // There is no perfect band here: the score falls from 1 on the stick line towards
                // 0 at the cone's edge, so d = 0.05 in a cone of 0.1 gives 0.5.
                rows[i].angle = 1.0f - d / acceptable[level];
                passed[i] = any = true;
            }
        }
        if (any) break;
    }
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i)
        if (!passed[i]) rows[i].excluded = true;
    const float near = pseld::feet("THROUGHPASS_ASSIST_DIST_NEAR");
    const float mid = pseld::feet("THROUGHPASS_ASSIST_DIST_MID");
    const float far = pseld::feet("THROUGHPASS_ASSIST_DIST_FAR");
    // The count stops at the first empty roster place, and the shadowing, distance and final
    // filter loops cover only the places before it.
    int count = 0;
    while (count < TEAM_MAX_PLAYERS && TEAM_playerAt(passer->side, count))
        ++count;
    // Shadowing: a nearer team-mate on the same side of the stick hides a farther one.
    for (int i = 0; i + 1 < count; ++i)
        for (int j = 0; j < count; ++j) {
            // Exclusions take effect at once, so a team-mate already hidden can no longer hide
            // others.
            if (i == j || rows[i].excluded || rows[j].excluded) continue;
            // The hiding team-mate must be beyond the near limit and closer to the stick line. The
            // product is positive only when both offsets lie on one side, so a team-mate exactly
            // on the line hides nobody.
            if (distance[i] < distance[j] && distance[i] > near &&
                std::fabs(offset[i]) < std::fabs(offset[j]) && offset[i] * offset[j] > 0.0f)
                rows[j].excluded = true;
        }
    // Scores rise to 1 at near, hold until mid and fall to 0 at far. The next 480 units score 0
    // but stay in for the last filter, and anything beyond is excluded. The falling branch needs
    // mid <= m < far, so its divisor is positive.
    for (int i = 0; i < count; ++i) {
        if (rows[i].excluded) continue;
        const float m = measure[i];
        if (m < near)
            rows[i].distance = near > 0.0f ? m / near : 0.0f;
        else if (m < mid)
            rows[i].distance = 1.0f;
        else if (m < far)
            rows[i].distance = 1.0f - (m - mid) / (far - mid);
        else if (m <= far + 480.0f)
            rows[i].distance = 0.0f;
        else
            rows[i].excluded = true;
    }
    pseld::scoreSpace(passer, rows, pseld::feet("THROUGHPASS_FREE_CRITERION_DIST_LV0"),
                      pseld::feet("THROUGHPASS_FREE_CRITERION_DIST_LV1"),
                      pseld::feet("THROUGHPASS_OPEN_CRITERION_DIST_X_LV0"),
                      pseld::feet("THROUGHPASS_OPEN_CRITERION_DIST_Z_LV0"),
                      pseld::feet("THROUGHPASS_OPEN_CRITERION_DIST_X_LV1"),
                      pseld::feet("THROUGHPASS_OPEN_CRITERION_DIST_Z_LV1"), 0.0f, true);
    // This runs last because it needs the block scores. A team-mate with no distance score stays
    // in only if his lane is almost clear, at 0.9 or more.
    for (int i = 0; i < count; ++i)
        if (!rows[i].excluded && rows[i].block < 0.9f && rows[i].distance == 0.0f)
            rows[i].excluded = true;
}

// Starting at -1 lets a row scoring 0 still be chosen. Only a strictly higher score replaces the
// best, so on a tie the lower roster place wins. The result is null when there is no passer or
// nobody is left in.
MatchPlayer* PASS_chooseReceiver(const MatchPlayer* passer, const PassCriteriaRow rows[11],
                                 const PassScoreWeights& w) {
    if (!passer) return nullptr;
    MatchPlayer* best = nullptr;
    float bestScore = -1.0f;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        MatchPlayer* m = TEAM_playerAt(passer->side, i);
        if (!m || rows[i].excluded) continue;
        const PassCriteriaRow& r = rows[i];
        const float s = r.angle * w.angle + r.distance * w.distance + r.open * w.open +
                        r.free * w.free + r.block * w.block;
        if (s > bestScore) {
            bestScore = s;
            best = m;
        }
    }
    return best;
}

MatchPlayer* PASS_findSmartReceiver(const MatchPlayer* passer, float stickDirection,
                                    const PassScoreWeights& weights) {
    PassCriteriaRow rows[11];
    PASS_buildSmartCriteria(passer, stickDirection, rows);
    return PASS_chooseReceiver(passer, rows, weights);
}

MatchPlayer* PASS_findThroughReceiver(const MatchPlayer* passer, float stickDirection,
                                      const PassScoreWeights& weights) {
    PassCriteriaRow rows[11];
    PASS_buildThroughCriteria(passer, stickDirection, rows);
    return PASS_chooseReceiver(passer, rows, weights);
}

} // namespace AI
